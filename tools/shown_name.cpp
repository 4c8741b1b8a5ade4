// SPDX-License-Identifier: MIT
#include "shown_name.h"

#include <cstdlib>
#include <cstring>

#include "filecrc.h"
#include "utf8.h"

namespace filecrc::command {
namespace {

constexpr char kPlaceholder[] = "(a name: out of memory)";
constexpr std::size_t kEscapeSize = 4;  // "\x1b"

// The length of the UTF-8 character that bytes begin with, or 0 when they begin with none.
std::size_t CharacterLength(const char* bytes, std::size_t size) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // The lead byte alone gives a provisional length; a stray continuation byte such as 0x80 gets 2
  // here and is left for Utf8ToUtf16 to reject. Testing length against size first keeps the
  // conversion within the name.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  filecrc_path_char units[3];
  return length <= size && Utf8ToUtf16(bytes, length, units, 3) ? length : 0;
}

bool IsControl(const char* character, std::size_t length) {
  const auto first = static_cast<unsigned char>(character[0]);
  if (length == 1) return first < 0x20 || first == 0x7F;
  // U+0080 to U+009F: C2 80 to C2 9F.
  return length == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// Allocates for the worst case, every byte escaped, so the loop needs no bounds checks. The bytes
// 61 1B FF get 4 * 3 + 1 = 13 bytes and become "a\x1b\xff", 9 characters and the zero. Null when
// memory runs out.
char* Escape(const char* name, std::size_t size) {
  auto* text = static_cast<char*>(std::malloc(kEscapeSize * size + 1));
  if (text == nullptr) return nullptr;
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t out = 0;
  for (std::size_t i = 0; i < size;) {
    std::size_t length = CharacterLength(name + i, size - i);
    const bool escaped = length == 0 || IsControl(name + i, length);
    // A byte that begins no character is escaped alone, and the next byte is tried afresh; with
    // length left at 0 the loop would never advance.
    if (length == 0) length = 1;
    for (std::size_t k = 0; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(name[i + k]);
      if (escaped) {
        text[out++] = '\\';
        text[out++] = 'x';
        text[out++] = kHex[byte >> 4];
        text[out++] = kHex[byte & 0xF];
      } else {
        text[out++] = static_cast<char>(byte);
      }
    }
    i += length;
  }
  text[out] = '\0';
  return text;
}

}  // namespace

ShownName::ShownName(const char* name) : ShownName(name, std::strlen(name)) {}

ShownName::ShownName(const char* name, std::size_t size) : text_(Escape(name, size)) {}

ShownName::~ShownName() { std::free(text_); }

// text_ is null when Escape ran out of memory. The placeholder is static, so the destructor, which
// frees text_ alone, never touches it.
const char* ShownName::text() const { return text_ != nullptr ? text_ : kPlaceholder; }

}  // namespace filecrc::command
