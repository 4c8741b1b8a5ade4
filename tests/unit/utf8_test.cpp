// SPDX-License-Identifier: MIT
// The strict conversions between UTF-8 and UTF-16: known answers, every code point there and
// back, every two- and three-byte sequence against the table of well-formed UTF-8, surrogates
// that pair with nothing, and the bounds of the buffers.
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filecrc::testing {
namespace {

using Units = std::basic_string<filecrc_path_char>;

Units U(std::initializer_list<std::uint16_t> units) {
  Units text;
  for (std::uint16_t unit : units) text.push_back(static_cast<filecrc_path_char>(unit));
  return text;
}

// UTF-8 to UTF-16 with room to spare; false on refusal.
bool ToUtf16(const std::string& bytes, Units* units) {
  std::vector<filecrc_path_char> out(bytes.size() + 1);
  if (!Utf8ToUtf16(bytes.data(), bytes.size(), out.data(), out.size())) return false;
  *units = out.data();
  return true;
}

bool ToUtf8(const Units& units, std::string* bytes) {
  std::vector<char> out(3 * units.size() + 1);
  if (!Utf16ToUtf8(units.c_str(), out.data(), out.size())) return false;
  *bytes = out.data();
  return true;
}

struct Pair {
  std::string utf8;
  Units utf16;
};

const Pair kKnown[] = {
    {"", U({})},
    {"a", U({0x61})},
    {"\x7F", U({0x7F})},
    {"\xC2\x80", U({0x80})},
    {"\xC3\xBC", U({0xFC})},
    {"\xDF\xBF", U({0x7FF})},
    {"\xE0\xA0\x80", U({0x800})},
    {"\xE2\x82\xAC", U({0x20AC})},
    {"\xED\x9F\xBF", U({0xD7FF})},
    {"\xEE\x80\x80", U({0xE000})},
    {"\xEF\xBF\xBD", U({0xFFFD})},
    {"\xEF\xBF\xBF", U({0xFFFF})},
    {"\xF0\x90\x80\x80", U({0xD800, 0xDC00})},
    {"\xF0\x9F\x98\x80", U({0xD83D, 0xDE00})},
    {"\xF4\x8F\xBF\xBF", U({0xDBFF, 0xDFFF})},
    {"a\xD1\x84\xF0\x9F\x98\x80z", U({0x61, 0x444, 0xD83D, 0xDE00, 0x7A})},
};

TEST(Utf8, KnownAnswersBothWays) {
  for (const Pair& pair : kKnown) {
    SCOPED_TRACE(::testing::PrintToString(pair.utf8));
    Units units;
    std::string bytes;
    ASSERT_TRUE(ToUtf16(pair.utf8, &units));
    EXPECT_EQ(units, pair.utf16);
    ASSERT_TRUE(ToUtf8(pair.utf16, &bytes));
    EXPECT_EQ(bytes, pair.utf8);
  }
}

TEST(Utf8, RefusesWhatIsNotUtf8) {
  const std::string refused[] = {
      "\x80", "a\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98",  // stray and missing continuations
      "\xC3\x41", "\xE2\x41\xAC", "\xF0\x9F\x41\x80",      // a lead byte, then not a continuation
      "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",  // overlong forms
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB8\x80",  // encoded surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xFE",
      std::string("a\0b", 3), std::string(1, '\0'),  // a zero, which no Path can hold
  };
  for (const std::string& bytes : refused) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    Units units;
    EXPECT_FALSE(ToUtf16(bytes, &units));
  }
}

TEST(Utf8, RefusesSurrogatesThatPairWithNothing) {
  const Units refused[] = {
      U({0xD800}), U({0xDBFF, 0x61}), U({0xDC00}), U({0x61, 0xDFFF}),
      U({0xDC00, 0xD800}),          // a pair the wrong way round
      U({0xDC00, 0xDC00}),          // two low surrogates
      U({0xD800, 0xD800, 0xDC00}),  // a high surrogate, then a whole pair
  };
  for (const Units& units : refused) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(units.begin(), units.end())));
    std::string bytes;
    EXPECT_FALSE(ToUtf8(units, &bytes));
  }
}

// Every code point, as its UTF-16 and back, through its UTF-8 of the expected length.
TEST(Utf8, EveryCodePointThereAndBack) {
  for (std::uint32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const auto high = static_cast<std::uint16_t>(0xD800 + ((code_point - 0x10000) >> 10));
    const auto low = static_cast<std::uint16_t>(0xDC00 + (code_point & 0x3FF));
    const Units units =
        code_point < 0x10000 ? U({static_cast<std::uint16_t>(code_point)}) : U({high, low});
    std::string bytes;
    Units back;
    ASSERT_TRUE(ToUtf8(units, &bytes)) << code_point;
    ASSERT_EQ(bytes.size(), code_point < 0x80 ? 1u : code_point < 0x800 ? 2u
                            : code_point < 0x10000 ? 3u : 4u) << code_point;
    ASSERT_TRUE(ToUtf16(bytes, &back)) << code_point;
    ASSERT_EQ(back, units) << code_point;
  }
}

bool InRange(unsigned char byte, unsigned low, unsigned high) {
  return byte >= low && byte <= high;
}

// Every sequence of two bytes, and every three-byte one that begins E0 to EF, is taken exactly
// when it is well-formed UTF-8 as the Unicode Standard's table of well-formed byte sequences
// has it (two ASCII characters, or one character of two or three bytes).
TEST(Utf8, TakesExactlyTheWellFormedShortSequences) {
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      const bool well_formed = (InRange(bytes[0], 1, 0x7F) && InRange(bytes[1], 1, 0x7F)) ||
                               (InRange(bytes[0], 0xC2, 0xDF) && InRange(bytes[1], 0x80, 0xBF));
      Units units;
      ASSERT_EQ(ToUtf16(bytes, &units), well_formed) << first << " " << second;
    }
  }
  for (unsigned first = 0xE0; first <= 0xEF; ++first) {
    const unsigned second_low = first == 0xE0 ? 0xA0 : 0x80;
    const unsigned second_high = first == 0xED ? 0x9F : 0xBF;
    for (unsigned second = 0; second < 256; ++second) {
      for (unsigned third = 0; third < 256; ++third) {
        const std::string bytes{static_cast<char>(first), static_cast<char>(second),
                                static_cast<char>(third)};
        const bool well_formed = InRange(bytes[1], second_low, second_high) &&
                                 InRange(bytes[2], 0x80, 0xBF);
        std::vector<filecrc_path_char> out(4);
        ASSERT_EQ(Utf8ToUtf16(bytes.data(), 3, out.data(), out.size()), well_formed)
            << first << " " << second << " " << third;
      }
    }
  }
}

// The output and its zero must fit: one unit or byte less than needed is a refusal, and nothing
// is written beyond the capacity.
TEST(Utf8, StaysWithinItsBuffer) {
  constexpr char kGuard = '#';
  for (const Pair& pair : kKnown) {
    SCOPED_TRACE(::testing::PrintToString(pair.utf8));
    const std::size_t needed_bytes = pair.utf8.size() + 1;
    for (std::size_t capacity = 0; capacity <= needed_bytes; ++capacity) {
      std::vector<char> out(capacity + 4, kGuard);
      EXPECT_EQ(Utf16ToUtf8(pair.utf16.c_str(), out.data(), capacity), capacity == needed_bytes)
          << capacity;
      for (std::size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << capacity;
    }
    const std::size_t needed_units = pair.utf16.size() + 1;
    for (std::size_t capacity = 0; capacity <= needed_units; ++capacity) {
      std::vector<filecrc_path_char> out(capacity + 4, filecrc_path_char{kGuard});
      EXPECT_EQ(Utf8ToUtf16(pair.utf8.data(), pair.utf8.size(), out.data(), capacity),
                capacity == needed_units)
          << capacity;
      for (std::size_t i = capacity; i < out.size(); ++i) {
        ASSERT_EQ(out[i], filecrc_path_char{kGuard}) << capacity;
      }
    }
  }
}

}  // namespace
}  // namespace filecrc::testing
