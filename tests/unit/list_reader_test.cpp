// SPDX-License-Identifier: MIT
// The lines of a list as the command reads them: every line end (LF, CR LF, a CR alone) and the
// byte order mark, each whatever pieces the reads give, lines at and over the limit, and a read
// that fails.
#include "list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace filecrc::testing {
namespace {

using command::kListLineLimit;
using command::ListLine;
using command::ListLineKind;
using command::ListReader;

// A list's bytes, handed out at most piece bytes a read; a read from fail_at on fails.
struct Source {
  std::string bytes;
  std::size_t piece;
  std::size_t fail_at = std::string::npos;
  std::size_t given = 0;
};

bool Read(void* context, char* bytes, std::size_t size, std::size_t* got, const char** reason) {
  auto* source = static_cast<Source*>(context);
  EXPECT_GE(size, command::kListReadLeast);
  if (source->given >= source->fail_at) {
    *reason = "the read failed";
    return false;
  }
  *got = std::min({size, source->piece, source->bytes.size() - source->given});
  std::memcpy(bytes, source->bytes.data() + source->given, *got);
  source->given += *got;
  return true;
}

// The lines as "NUMBER:BYTES" (or "NUMBER:SIZE bytes" for a long one), "NUMBER:too long" or
// "error: REASON", up to the end.
std::vector<std::string> Lines(Source source) {
  ListReader reader;
  EXPECT_TRUE(command::StartListReader(Read, &source, &reader));
  std::vector<std::string> lines;
  for (;;) {
    const ListLine line = command::NextListLine(&reader);
    if (line.kind == ListLineKind::kEnd) break;
    if (line.kind == ListLineKind::kError) {
      lines.push_back(std::string("error: ") + line.reason);
      break;
    }
    std::string text = std::to_string(line.number) + ":";
    text += line.kind == ListLineKind::kTooLong ? "too long"
            : line.size > 64                    ? std::to_string(line.size) + " bytes"
                                                : std::string(line.bytes, line.size);
    lines.push_back(text);
  }
  command::StopListReader(&reader);
  return lines;
}

using namespace std::string_literals;

constexpr char kMark[] = "\xEF\xBB\xBF";

struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

void ExpectInEveryPiece(const Case& c) {
  SCOPED_TRACE(c.what);
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.bytes.size() + 1}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Lines(Source{c.bytes, piece}), c.lines);
  }
}

TEST(ListReader, SplitsLinesWhateverPiecesTheReadsGive) {
  const Case cases[] = {
      {"an empty list", "", {}},
      {"a last line without a line end", "a\nb", {"1:a", "2:b"}},
      {"LF, CR LF, and a CR alone", "a\nb\r\nc\rd\r", {"1:a", "2:b", "3:c", "4:d"}},
      {"empty lines between line ends of each kind",
       "a\r\r\nb\n\r\nc\n\n\r\r",
       {"1:a", "2:", "3:b", "4:", "5:c", "6:", "7:", "8:"}},
      {"LF CR is two line ends", "a\n\rb", {"1:a", "2:", "3:b"}},
      {"blanks, tabs and NUL bytes are the line's", " a\t\0b \n"s, {"1: a\t\0b "s}},
      {"the mark at the very start is not the first line's", kMark + "a\n"s, {"1:a"}},
      {"a mark alone", kMark, {}},
      {"a mark and a line end", kMark + "\r\n"s, {"1:"}},
      {"the mark's first bytes alone", "\xEF\xBB", {"1:\xEF\xBB"}},
      {"the mark once, then U+FEFF", kMark + std::string(kMark) + "a", {"1:"s + kMark + "a"}},
      {"U+FEFF at the start of a later line", "a\n"s + kMark + "b", {"1:a", "2:"s + kMark + "b"}},
  };
  for (const Case& c : cases) ExpectInEveryPiece(c);
}

// A line is at most kListLineLimit bytes, its line end not counted; a longer one is told by its
// number, its bytes are skipped up to its line end, and the lines after it are read.
TEST(ListReader, ALineOverTheLimitIsToldAndSkipped) {
  const std::string most(kListLineLimit, 'x');
  const std::string over = most + "y";
  const std::string limit = std::to_string(kListLineLimit) + " bytes";
  const Case cases[] = {
      {"at the limit, each line end",
       most + "\n" + most + "\r\n" + most + "\r" + most,
       {"1:" + limit, "2:" + limit, "3:" + limit, "4:" + limit}},
      {"over it, each line end",
       over + "\na\n" + over + "\r\nb\n" + over + "\rc\n" + over,
       {"1:too long", "2:a", "3:too long", "4:b", "5:too long", "6:c", "7:too long"}},
      {"many times over it", std::string(5 * kListLineLimit, 'z') + "\r\na", {"1:too long", "2:a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces smaller than the least read, as large as a line over the limit, and all at once.
    for (std::size_t piece : {std::size_t{1000}, kListLineLimit + 1, c.bytes.size() + 1}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(Lines(Source{c.bytes, piece}), c.lines);
    }
  }
}

// A read that fails ends the list after the lines read before it.
TEST(ListReader, AReadThatFailsEndsTheList) {
  EXPECT_EQ(Lines(Source{"a\nb\nc", 1, 4}),
            (std::vector<std::string>{"1:a", "2:b", "error: the read failed"}));
  EXPECT_EQ(Lines(Source{"a", 1, 0}), std::vector<std::string>{"error: the read failed"});
}

}  // namespace
}  // namespace filecrc::testing
