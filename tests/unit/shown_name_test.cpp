// SPDX-License-Identifier: MIT
// Names as the command shows them: every control character and every byte that is part of no
// UTF-8 character escaped, and nothing else touched.
#include "shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace filecrc::testing {
namespace {

using namespace std::string_literals;

std::string Shown(const std::string& name) {
  return command::ShownName(name.data(), name.size()).text();
}

TEST(ShownName, EscapesControlsAndWhatIsNotUtf8) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      // Left as they are: printable ASCII, backslashes, UTF-8 beyond the controls.
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"..\\dir\\x1b", "..\\dir\\x1b"},
      {"\xC2\xA0\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF",
       "\xC2\xA0\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF"},
      // C0, DEL and C1 (U+0080 to U+009F), each of its bytes.
      {"e\x1b[2J", "e\\x1b[2J"},
      {"\0\x01\t\n\r\x1f"s, "\\x00\\x01\\x09\\x0a\\x0d\\x1f"},
      {"a\x7f", "a\\x7f"},
      {"\xC2\x80\xC2\x9B" "b\xC2\x9F", "\\xc2\\x80\\xc2\\x9bb\\xc2\\x9f"},
      // Not UTF-8: a stray continuation byte, a lone lead, an overlong form, an encoded
      // surrogate, a value beyond U+10FFFF, a sequence cut short at the end.
      {"\x9b", "\\x9b"},
      {"a\xC3z", "a\\xc3z"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"ok\xE2\x82", "ok\\xe2\\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(Shown(c.name), c.shown);
  }
  EXPECT_STREQ(command::ShownName("e\x1b").text(), "e\\x1b");  // zero-terminated
}

}  // namespace
}  // namespace filecrc::testing
