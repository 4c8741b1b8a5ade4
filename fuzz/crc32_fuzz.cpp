// SPDX-License-Identifier: MIT
// Every CRC-32 kernel this CPU can run, and the dispatched entry, against the byte loop: random
// contents, a random starting register, a random misalignment of the start, and random split
// points at which the register is carried from one call to the next.
//
// Each piece is copied into a heap block that ends exactly at its last byte and whose bytes
// before the piece's start are poisoned, so AddressSanitizer reports any read outside
// [data, data + size), wide loads included.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "crc32.h"

namespace {

using filecrc::Crc32UpdateFn;

constexpr std::size_t kMaxMisalignment = 63;
constexpr std::size_t kMaxSplits = 6;

// One piece of the input, alone in its own heap block.
class IsolatedPiece {
 public:
  IsolatedPiece(const std::uint8_t* bytes, std::size_t size, std::size_t misalignment)
      : size_(size), misalignment_(misalignment) {
    // Room for at least one byte, so that an empty piece still has an address of its own.
    const std::size_t block = std::max<std::size_t>(misalignment + size, 1);
    if (posix_memalign(reinterpret_cast<void**>(&block_), 64, block) != 0) std::abort();
    if (size > 0) std::memcpy(block_ + misalignment, bytes, size);
    ASAN_POISON_MEMORY_REGION(block_, misalignment);
  }
  ~IsolatedPiece() {
    ASAN_UNPOISON_MEMORY_REGION(block_, misalignment_);
    std::free(block_);
  }
  IsolatedPiece(const IsolatedPiece&) = delete;
  IsolatedPiece& operator=(const IsolatedPiece&) = delete;

  const std::uint8_t* data() const { return block_ + misalignment_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* block_ = nullptr;
  std::size_t size_;
  std::size_t misalignment_;
};

[[noreturn]] void Report(const char* kernel, std::uint32_t start, std::size_t misalignment,
                         const std::vector<std::size_t>& cuts, std::size_t size,
                         std::uint32_t got, std::uint32_t want) {
  std::fprintf(stderr,
               "kernel %s disagrees with the byte loop: size %zu, start register 0x%08" PRIx32
               ", misalignment %zu, cuts at",
               kernel, size, start, misalignment);
  for (const std::size_t cut : cuts) std::fprintf(stderr, " %zu", cut);
  std::fprintf(stderr, ": got 0x%08" PRIx32 ", want 0x%08" PRIx32 "\n", got, want);
  std::abort();
}

void Check(const char* kernel, Crc32UpdateFn update, const std::deque<IsolatedPiece>& pieces,
           std::uint32_t start, std::size_t misalignment, const std::vector<std::size_t>& cuts,
           std::uint32_t want) {
  std::uint32_t reg = start;
  std::size_t size = 0;
  for (const IsolatedPiece& piece : pieces) {
    reg = update(reg, piece.data(), piece.size());
    size += piece.size();
  }
  if (reg != want) Report(kernel, start, misalignment, cuts, size, reg, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
  FuzzedDataProvider provider(input, input_size);
  const auto start = provider.ConsumeIntegral<std::uint32_t>();
  const auto misalignment = provider.ConsumeIntegralInRange<std::size_t>(0, kMaxMisalignment);
  const auto split_count = provider.ConsumeIntegralInRange<std::size_t>(0, kMaxSplits);
  std::vector<std::uint32_t> raw_cuts(split_count);
  for (std::uint32_t& cut : raw_cuts) cut = provider.ConsumeIntegral<std::uint32_t>();
  const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();

  std::vector<std::size_t> cuts;
  for (const std::uint32_t cut : raw_cuts) cuts.push_back(cut % (bytes.size() + 1));
  std::sort(cuts.begin(), cuts.end());

  // The whole input as one piece, then the same bytes cut at the split points (empty pieces
  // included, when two cuts meet).
  std::deque<IsolatedPiece> whole;
  whole.emplace_back(bytes.data(), bytes.size(), misalignment);
  std::deque<IsolatedPiece> split;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
    // Each piece starts at a different misalignment, so the kernels' heads and tails vary too.
    split.emplace_back(bytes.data() + from, to - from,
                       (misalignment + 7 * i) % (kMaxMisalignment + 1));
    from = to;
  }

  const std::uint32_t want = filecrc::Crc32UpdateBytewise(start, bytes.data(), bytes.size());
  for (const filecrc::Crc32Kernel& kernel : filecrc::Crc32Kernels()) {
    if (!kernel.supported()) continue;
    Check(kernel.name, kernel.update, whole, start, misalignment, {}, want);
    Check(kernel.name, kernel.update, split, start, misalignment, cuts, want);
  }
  Check("Crc32Update (dispatched)", filecrc::Crc32Update, whole, start, misalignment, {}, want);
  Check("Crc32Update (dispatched)", filecrc::Crc32Update, split, start, misalignment, cuts, want);
  return 0;
}

// Before the first input: which kernels run here, so that a log shows what was covered.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const filecrc::Crc32Kernel& kernel : filecrc::Crc32Kernels()) {
    std::fprintf(stderr, "kernel %s: %s\n", kernel.name,
                 kernel.supported() ? "fuzzed" : "skipped, this CPU cannot run it");
  }
  return 0;
}
