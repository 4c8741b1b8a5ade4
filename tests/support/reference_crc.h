// SPDX-License-Identifier: MIT
// CRC-32 arithmetic for expected values that would be too slow to compute byte by byte, and
// the bytes whose CRC-32 an outside tool computes for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace filecrc::testing {

// The raw register after feeding count zero bytes into reg: reg times x^(8 count) modulo the
// polynomial, in the reflected bit order, by square-and-multiply.
std::uint32_t FeedZeros(std::uint32_t reg, std::uint64_t count);

// size bytes that a tool outside this project makes as readily: a block of 65,521 bytes (a
// prime, so that its seams fall at shifting offsets of the reads, chunks and vectors)
// of xorshift32 output, repeated. tests/support/outside_crcs.py makes the same bytes and their
// CRC-32 values when the build is configured.
std::vector<std::uint8_t> OracleBytes(std::size_t size);

}  // namespace filecrc::testing
