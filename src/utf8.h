// SPDX-License-Identifier: MIT
// Strict conversions between UTF-8 and the UTF-16 of a Path, into buffers the caller bounds.
#pragma once

#include <cstddef>

#include "filecrc.h"

namespace filecrc {

// Writes the zero-terminated UTF-16 text as zero-terminated UTF-8 into out, which holds capacity
// bytes (3 per code unit and the zero always suffice). False when the text holds a surrogate
// that is not half of a pair, or when its UTF-8 and the zero do not fit; out is then unspecified.
bool Utf16ToUtf8(const filecrc_path_char* text, char* out, std::size_t capacity);

// Writes size bytes of UTF-8 as zero-terminated UTF-16 into out, which holds capacity code units
// (size + 1 always suffice). False for bytes that are not UTF-8 (a stray or missing continuation
// byte, an overlong form, an encoded surrogate, a value above U+10FFFF), for a zero byte, which
// no zero-terminated text can hold, and when the units and the zero do not fit; out is then
// unspecified.
bool Utf8ToUtf16(const char* text, std::size_t size, filecrc_path_char* out,
                 std::size_t capacity);

}  // namespace filecrc
