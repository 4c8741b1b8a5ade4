// SPDX-License-Identifier: MIT
// One conformance suite for every CRC-32 kernel the dispatcher chooses from: each must give the
// published answers and leave the same register as the bytewise reference for every input. The
// reference itself is held to the published answers. Which kernel the dispatcher runs is
// cpu_features_test's.
#include "crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"

namespace filecrc {

// Names the kernel in GoogleTest's messages.
void PrintTo(const Crc32Kernel& kernel, std::ostream* out) { *out << kernel.name; }

namespace testing {
namespace {

// Random data and registers come from this fixed start value, so every failure replays.
constexpr std::uint32_t kRandomStart = 0x5EEDC0DEu;

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::mt19937& random) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

std::string Describe(const char* kernel, std::size_t size, std::size_t offset,
                     std::uint32_t start) {
  char text[160];
  std::snprintf(text, sizeof text, "kernel %s, size %zu, offset %zu, register 0x%08X, random %u",
                kernel, size, offset, static_cast<unsigned>(start),
                static_cast<unsigned>(kRandomStart));
  return text;
}

class Crc32KernelTest : public ::testing::TestWithParam<Crc32Kernel> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) {
      GTEST_SKIP() << "kernel " << GetParam().name << ": this CPU or OS lacks what it needs";
    }
  }

  std::uint32_t Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) const {
    return GetParam().update(reg, data, size);
  }
  const char* name() const { return GetParam().name; }
};

// Bytes from a 32-bit linear congruential generator (Numerical Recipes' constants): each step
// sets x = x * 1664525 + 1013904223 mod 2^32, then takes its top byte. Simple enough to
// regenerate anywhere, so the expected value below could be taken from another implementation.
std::vector<std::uint8_t> CongruentialBytes(std::size_t size, std::uint32_t start) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = start;
  for (auto& byte : bytes) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// Values from outside the library, at lengths the vector paths take, so that they are held to
// more than agreement with our own byte loop. The check value is the CRC-32 of "123456789"; the
// next three are the published CRC-32 of 32 zero bytes, 32 bytes of 0xFF and the bytes 0 to 31;
// the last was computed once with zlib's crc32 over CongruentialBytes((1 << 20) + 3,
// 0x5EEDC0DE). Each input is placed at several offsets from a 64-byte boundary, so that every
// kernel's aligning head is taken too.
void ExpectKnownAnswers(const char* name, Crc32UpdateFn update) {
  std::vector<std::uint8_t> counting(32);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  const char check[] = "123456789";
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc;
  } cases[] = {
      {"the check value", std::vector<std::uint8_t>(check, check + 9), 0xCBF43926u},
      {"32 zero bytes", std::vector<std::uint8_t>(32, 0x00), 0x190A55ADu},
      {"32 bytes of 0xFF", std::vector<std::uint8_t>(32, 0xFF), 0xFF6CAB0Bu},
      {"the bytes 0 to 31", counting, 0x91267E8Au},
      {"1 MiB + 3 congruential bytes", CongruentialBytes((1u << 20) + 3, 0x5EEDC0DEu),
       0x45512D91u},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> room(c.bytes.size() + 64 + 64);
    std::uint8_t* const base =
        room.data() + (64 - reinterpret_cast<std::uintptr_t>(room.data()) % 64);
    for (const std::size_t offset : {0u, 1u, 15u, 16u, 31u, 32u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + Describe(name, c.bytes.size(), offset, Crc32Start()));
      std::copy(c.bytes.begin(), c.bytes.end(), base + offset);
      EXPECT_EQ(Crc32Finish(update(Crc32Start(), base + offset, c.bytes.size())), c.crc);
    }
  }
}

TEST(Crc32Reference, GivesKnownAnswers) { ExpectKnownAnswers("bytewise", Crc32UpdateBytewise); }

TEST_P(Crc32KernelTest, GivesKnownAnswersAtVectorLengths) {
  ExpectKnownAnswers(name(), GetParam().update);
}

// Every length across the kernels' block sizes (16, 32, 64 and 128 bytes, after an aligning head
// of up to 31 bytes), at every start offset within 64 bytes, from several starting registers.
TEST_P(Crc32KernelTest, MatchesBytewiseAtEveryLengthAndOffset) {
  constexpr std::size_t kMaxSize = 520;
  constexpr std::size_t kOffsets = 64;
  std::mt19937 random(kRandomStart);
  const std::vector<std::uint8_t> bytes = RandomBytes(kMaxSize + kOffsets + 64, random);
  // 64-byte aligned base, so that offset is the start's position within a cache line.
  const std::uint8_t* base = bytes.data() + (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64);
  const std::uint32_t starts[] = {Crc32Start(), 0u, static_cast<std::uint32_t>(random())};
  for (const std::uint32_t start : starts) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      for (std::size_t size = 0; size <= kMaxSize; ++size) {
        SCOPED_TRACE(Describe(name(), size, offset, start));
        const std::uint8_t* data = base + offset;
        ASSERT_EQ(Update(start, data, size), Crc32UpdateBytewise(start, data, size));
      }
    }
  }
}

TEST_P(Crc32KernelTest, MatchesBytewiseOnLargeBuffers) {
  // 3071 to 3264: either side of the crc32x kernel's 3 KiB step and of a 192-byte one after it.
  const std::size_t sizes[] = {3071, 3072, 3072 + 191, 3072 + 192, 4095, 4096, 65536 + 7,
                               (1u << 20) + 13};
  const std::size_t offsets[] = {0, 1, 13, 14, 15, 16, 31, 63};
  std::mt19937 random(kRandomStart);
  const std::vector<std::uint8_t> bytes = RandomBytes((1u << 20) + 13 + 64 + 64, random);
  const std::uint8_t* base = bytes.data() + (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64);
  for (const std::size_t size : sizes) {
    for (const std::size_t offset : offsets) {
      const auto start = static_cast<std::uint32_t>(random());
      SCOPED_TRACE(Describe(name(), size, offset, start));
      EXPECT_EQ(Update(start, base + offset, size), Crc32UpdateBytewise(start, base + offset, size));
    }
  }
}

// The chunked checksum carries the register from one buffer to the next; each split point moves
// the second buffer's start across every alignment.
TEST_P(Crc32KernelTest, CarriesTheRegisterAcrossAnySplit) {
  constexpr std::size_t kSize = 700;
  std::mt19937 random(kRandomStart);
  const std::vector<std::uint8_t> bytes = RandomBytes(kSize, random);
  const auto start = static_cast<std::uint32_t>(random());
  const std::uint32_t whole = Crc32UpdateBytewise(start, bytes.data(), kSize);
  for (std::size_t split = 0; split <= kSize; ++split) {
    SCOPED_TRACE(Describe(name(), kSize, split, start) + " (offset is the split point)");
    const std::uint32_t first = Update(start, bytes.data(), split);
    EXPECT_EQ(Update(first, bytes.data() + split, kSize - split), whole);
  }
}

// A wide load that strays one byte beyond either end of the buffer faults.
TEST_P(Crc32KernelTest, ReadsNothingOutsideTheBuffer) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 600; ++size) sizes.push_back(size);
  for (const std::size_t size : {4096u, 4096u + 17u, 65536u + 31u}) sizes.push_back(size);
  std::mt19937 random(kRandomStart);
  for (const auto guard : {GuardedBuffer::Guard::kAfterEnd, GuardedBuffer::Guard::kBeforeStart}) {
    for (const std::size_t size : sizes) {
      GuardedBuffer buffer(size, guard);
      for (std::size_t i = 0; i < size; ++i) buffer.data()[i] = static_cast<std::uint8_t>(random());
      const auto start = static_cast<std::uint32_t>(random());
      const std::size_t offset = reinterpret_cast<std::uintptr_t>(buffer.data()) % 64;
      SCOPED_TRACE(Describe(name(), size, offset, start) +
                   (guard == GuardedBuffer::Guard::kAfterEnd ? ", guard after" : ", guard before"));
      EXPECT_EQ(Update(start, buffer.data(), size), Crc32UpdateBytewise(start, buffer.data(), size));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, Crc32KernelTest, ::testing::ValuesIn(Crc32Kernels().begin(), Crc32Kernels().end()),
                         [](const ::testing::TestParamInfo<Crc32Kernel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace testing
}  // namespace filecrc
