// SPDX-License-Identifier: MIT
// Content with a chosen CRC-32, for collisions and for checksums that look like failure codes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace filecrc::testing {

// Appends four bytes to data so that the CRC-32 of the whole becomes target.
//
// Feeding a byte makes the register's top byte the top byte of kCrcTable[j], where j is the
// table index of that step, and the top bytes of the 256 entries are all different. Working back
// from the register wanted at the end fixes the four indices; the register after four bytes
// depends on those indices alone. Going forward from the actual register, each byte is then the
// index XOR the register's low byte.
void AppendForcedCrc(std::vector<std::uint8_t>* data, std::uint32_t target);

// data with those four bytes appended.
std::vector<std::uint8_t> WithForcedCrc(std::vector<std::uint8_t> data, std::uint32_t target);

// The four bytes that, fed to a register holding reg (the raw register after some content),
// make the CRC-32 of that content and the four bytes target.
std::array<std::uint8_t, 4> ForcingBytes(std::uint32_t reg, std::uint32_t target);

}  // namespace filecrc::testing
