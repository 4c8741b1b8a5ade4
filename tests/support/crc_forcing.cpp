// SPDX-License-Identifier: MIT
#include "crc_forcing.h"

#include "crc32.h"

namespace filecrc::testing {
namespace {

unsigned IndexWithTopByte(std::uint32_t top_byte) {
  for (unsigned j = 0; j < 256; ++j) {
    if ((kCrcTable[j] >> 24) == top_byte) return j;
  }
  return 0;  // unreachable: every top byte occurs once
}

}  // namespace

std::array<std::uint8_t, 4> ForcingBytes(std::uint32_t reg, std::uint32_t target) {
  unsigned indices[4];
  std::uint32_t wanted = Crc32Finish(target);
  for (int step = 3; step >= 0; --step) {
    indices[step] = IndexWithTopByte(wanted >> 24);
    wanted = (wanted ^ kCrcTable[indices[step]]) << 8;
  }
  std::array<std::uint8_t, 4> bytes{};
  for (int step = 0; step < 4; ++step) {
    bytes[step] = static_cast<std::uint8_t>(indices[step] ^ (reg & 0xFFu));
    reg = Crc32UpdateBytewise(reg, &bytes[step], 1);
  }
  return bytes;
}

void AppendForcedCrc(std::vector<std::uint8_t>* data, std::uint32_t target) {
  const std::uint32_t reg = Crc32UpdateBytewise(Crc32Start(), data->data(), data->size());
  for (const std::uint8_t byte : ForcingBytes(reg, target)) data->push_back(byte);
}

std::vector<std::uint8_t> WithForcedCrc(std::vector<std::uint8_t> data, std::uint32_t target) {
  AppendForcedCrc(&data, target);
  return data;
}

}  // namespace filecrc::testing
