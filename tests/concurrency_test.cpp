// SPDX-License-Identifier: MIT
// Many threads calling the export of the loaded library at once, as a multi-threaded host does:
// the same chunked files read by several threads together, different files side by side, and
// failures in the mix. The library keeps no state and takes no locks, so every answer must be
// the one a lone call gives; the tsan preset runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <thread>

#include "file_crc.h"
#include "library_under_test.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kChunk = static_cast<std::size_t>(CRC_CHUNK_SIZE);
#if defined(__SANITIZE_THREAD__)
#define FILECRC_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FILECRC_UNDER_TSAN 1
#endif
#endif

// Threads, and passes of each thread over every case. Under ThreadSanitizer every chunk's
// buffer is a fresh mapping with its shadow, tens of times the cost of a plain call; the
// Windows build's tests run under Wine, where reads and allocations are several times slower.
// One or two passes of 16 threads still overlap every case with others.
#if defined(FILECRC_UNDER_TSAN)
constexpr int kThreads = 16;
constexpr int kRounds = 1;
#elif defined(_WIN32)
constexpr int kThreads = 16;
constexpr int kRounds = 2;
#else
constexpr int kThreads = 20;
constexpr int kRounds = 10;
#endif

Bytes WithByteChanged(Bytes bytes, std::size_t offset) {
  bytes[offset] ^= 0x80;
  return bytes;
}

struct Case {
  const char* what;
  std::optional<const char*> first;  // a name in the scratch directory; nullopt: null
  std::optional<const char*> second;
  std::int32_t expected;
};

// The answers follow from how the files are made; none is taken from the library, so the
// first call the process makes is one of the concurrent ones (the kernel is chosen then).
const Case kCases[] = {
    {"one chunked file against itself", "big.bin", "big.bin", CRC_SAME},
    {"identical chunked files", "big.bin", "big-copy.bin", CRC_SAME},
    {"chunked, differ in the second chunk", "big.bin", "big-second-chunk.bin", CRC_DIFFERENT},
    {"identical small files", "small.bin", "small-copy.bin", CRC_SAME},
    {"small files that differ", "small.bin", "small-other.bin", CRC_DIFFERENT},
    {"small against chunked", "small.bin", "big.bin", CRC_DIFFERENT},
    {"two empty files", "empty.bin", "empty.bin", CRC_SAME},
    {"first missing", "missing.bin", "big.bin", CRC_MISSING},
    {"second missing", "big.bin", "missing.bin", CRC_SECOND_MISSING},
    {"both missing", "missing.bin", "missing-too.bin", CRC_MISSING},
    {"first a directory", "directory", "small.bin", CRC_MISSING},
    {"second a directory", "small-copy.bin", "directory", CRC_MISSING},
    {"first null", std::nullopt, "small.bin", CRC_MISSING},
    {"second null", "small.bin", std::nullopt, CRC_SECOND_MISSING},
};
constexpr int kCaseCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

struct Wrong {
  int thread;
  int round;
  const Case* c;
  std::int32_t got;
};

TEST(Concurrency, ManyThreadsAtOnceGetEveryAnswerRight) {
  ScratchDir dir;
  const Bytes big = PatternBytes(kChunk + 4321, 21);
  dir.Write("big.bin", big);
  dir.Write("big-copy.bin", big);
  dir.Write("big-second-chunk.bin", WithByteChanged(big, kChunk + 77));
  const Bytes small = PatternBytes(5000, 23);
  dir.Write("small.bin", small);
  dir.Write("small-copy.bin", small);
  dir.Write("small-other.bin", WithByteChanged(small, 2500));
  dir.Write("empty.bin", {});
  fs::create_directory(dir / "directory");

  // Paths resolved before the threads start; the threads only read them.
  struct Resolved {
    std::optional<PathString> first, second;
  };
  std::vector<Resolved> paths;
  for (const Case& c : kCases) {
    auto resolve = [&](const std::optional<const char*>& name) -> std::optional<PathString> {
      if (!name) return std::nullopt;
      return ToPathString(dir / *name);
    };
    paths.push_back({resolve(c.first), resolve(c.second)});
  }

  const std::vector<LoadedEntry> entries = LoadedEntries();
  std::atomic<int> waiting{kThreads};
  std::vector<std::vector<Wrong>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const CheckFileCrcFunction check = entries[t % entries.size()].function;
      // All threads start together, so the first calls overlap too.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the cases from its own starting point: at any moment some threads
        // share files and others do not.
        for (int step = 0; step < kCaseCount; ++step) {
          const int i = (t * 5 + step) % kCaseCount;
          const auto& [first, second] = paths[i];
          const std::int32_t got = check(first ? first->c_str() : nullptr,
                                         second ? second->c_str() : nullptr);
          if (got != kCases[i].expected) wrong[t].push_back({t, round, &kCases[i], got});
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  int wrong_count = 0;
  std::ostringstream report;
  for (const auto& per_thread : wrong) {
    for (const Wrong& w : per_thread) {
      if (++wrong_count <= 20) {
        report << "thread " << w.thread << ", round " << w.round << ", " << w.c->what << ": got "
               << w.got << ", want " << w.c->expected << "\n";
      }
    }
  }
  EXPECT_EQ(wrong_count, 0) << "of " << kThreads * kRounds * kCaseCount << " calls:\n"
                            << report.str();
}

}  // namespace
}  // namespace filecrc::testing
