// SPDX-License-Identifier: MIT
// CRC-32 arithmetic for expected values that would be too slow to compute byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filecrc::testing {

// The raw register after feeding count zero bytes into reg: reg times x^(8 count) modulo the
// polynomial, in the reflected bit order, by square-and-multiply.
std::uint32_t FeedZeros(std::uint32_t reg, std::uint64_t count);

}  // namespace filecrc::testing
