// SPDX-License-Identifier: MIT
// Throughput of every CRC-32 kernel built into the library and of the dispatched entry, beside
// zlib's and libdeflate's crc32 and memcpy, on the same buffers. Sizes run from 4 KiB to the
// file checksum's chunk length; the second argument moves the start off page alignment.
//
//   crc32_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "crc32.h"

namespace filecrc {
namespace {

constexpr std::size_t kPage = 4096;

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

PageBuffer AllocatePages(std::size_t size) {
  void* p = nullptr;
  if (posix_memalign(&p, kPage, size) != 0) std::abort();
  return PageBuffer(static_cast<std::uint8_t*>(p));
}

// The fixture every benchmark shares: a page-aligned source of random bytes (from a fixed start
// value) and a page-aligned destination for memcpy, each used from `offset` bytes in.
class Buffers {
 public:
  explicit Buffers(const benchmark::State& state)
      : size_(static_cast<std::size_t>(state.range(0))),
        offset_(static_cast<std::size_t>(state.range(1))),
        source_(AllocatePages(size_ + offset_)),
        destination_(AllocatePages(size_ + offset_)) {
    std::mt19937 random(0x5EEDC0DEu);
    for (std::size_t i = 0; i < size_ + offset_; ++i) {
      source_.get()[i] = static_cast<std::uint8_t>(random() >> 24);
    }
    std::memset(destination_.get(), 0, size_ + offset_);
  }

  const std::uint8_t* source() const { return source_.get() + offset_; }
  std::uint8_t* destination() const { return destination_.get() + offset_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::size_t offset_;
  PageBuffer source_;
  PageBuffer destination_;
};

template <typename Checksum>
void RunChecksum(benchmark::State& state, Checksum checksum) {
  const Buffers buffers(state);
  for (auto _ : state) {
    std::uint32_t crc = checksum(buffers.source(), buffers.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buffers.size()));
}

void Memcpy(benchmark::State& state) {
  const Buffers buffers(state);
  for (auto _ : state) {
    std::memcpy(buffers.destination(), buffers.source(), buffers.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buffers.size()));
}

// {size, offset}: 4 KiB to the chunk length, page-aligned and 13 bytes past (the misalignment
// that puts the first 16-byte block 3 bytes short of a boundary).
void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (const std::int64_t offset : {0, 13}) {
    for (const std::int64_t size : {4096, 65536, 1 << 20, 15'000'000}) {
      benchmark->Args({size, offset});
    }
  }
  benchmark->ArgNames({"size", "offset"});
}

void RegisterAll() {
  for (const Crc32Kernel& kernel : Crc32Kernels()) {
    if (!kernel.supported()) continue;
    const Crc32UpdateFn update = kernel.update;
    benchmark::RegisterBenchmark((std::string("crc32/") + kernel.name).c_str(),
                                 [update](benchmark::State& state) {
                                   RunChecksum(state, [update](const std::uint8_t* data,
                                                               std::size_t size) {
                                     return update(Crc32Start(), data, size);
                                   });
                                 })
        ->Apply(Sizes);
  }
  benchmark::RegisterBenchmark((std::string("crc32/dispatched:") + Crc32ChosenKernel()).c_str(),
                               [](benchmark::State& state) {
                                 RunChecksum(state, [](const std::uint8_t* data, std::size_t size) {
                                   return Crc32Update(Crc32Start(), data, size);
                                 });
                               })
      ->Apply(Sizes);
  benchmark::RegisterBenchmark("zlib/crc32", [](benchmark::State& state) {
    RunChecksum(state, [](const std::uint8_t* data, std::size_t size) {
      return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
    });
  })->Apply(Sizes);
  benchmark::RegisterBenchmark("libdeflate/crc32", [](benchmark::State& state) {
    RunChecksum(state, [](const std::uint8_t* data, std::size_t size) {
      return libdeflate_crc32(0, data, size);
    });
  })->Apply(Sizes);
  benchmark::RegisterBenchmark("memcpy", Memcpy)->Apply(Sizes);
}

}  // namespace
}  // namespace filecrc

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  filecrc::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
