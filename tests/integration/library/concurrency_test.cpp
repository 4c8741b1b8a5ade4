// SPDX-License-Identifier: MIT
// Many threads calling the export of the loaded library at once, as a multi-threaded host does:
// the shared table of cases, chunked files read by several threads together, different files
// side by side, and failures in the mix. The library keeps no state and takes no locks, so every answer must be
// the one a lone call gives; the tsan preset runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <thread>

#include "file_crc.h"
#include "library_under_test.h"
#include "shared_cases.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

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

struct Wrong {
  int thread;
  int round;
  const SharedCase* c;
  std::int32_t got;
};

// The answers are the shared table's, none taken from the library, so the first call the
// process makes is one of the concurrent ones (the kernel is chosen then).
TEST(Concurrency, ManyThreadsAtOnceGetEveryAnswerRight) {
  const std::vector<SharedCase>& cases = SharedCases();
  const int case_count = static_cast<int>(cases.size());
  // Paths resolved (and made) before the threads start; the threads only read them.
  struct Resolved {
    std::optional<PathString> first, second;
  };
  std::vector<Resolved> paths;
  for (const SharedCase& c : cases) paths.push_back({c.first.Resolve(), c.second.Resolve()});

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
        for (int step = 0; step < case_count; ++step) {
          const int i = (t * 5 + step) % case_count;
          const auto& [first, second] = paths[i];
          const std::int32_t got = check(first ? first->c_str() : nullptr,
                                         second ? second->c_str() : nullptr);
          if (got != cases[i].expected) wrong[t].push_back({t, round, &cases[i], got});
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
  EXPECT_EQ(wrong_count, 0) << "of " << kThreads * kRounds * case_count << " calls:\n"
                            << report.str();
}

}  // namespace
}  // namespace filecrc::testing
