// SPDX-License-Identifier: MIT
// A host with many threads, each of which has called the library and then ended, has its
// memory back: the chunked read buffer is mapped and unmapped for each call, so no heap arena
// of a thread keeps it. Linux; not under a sanitizer or qemu-user, whose own memory per thread
// dwarfs what is measured.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "file_crc.h"
#include "library_under_test.h"
#include "test_files.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(FILECRC_UNDER_EMULATOR)
#define FILECRC_MEMORY_NOT_THE_LIBRARYS 1
#endif

namespace filecrc::testing {
namespace {

#if !defined(FILECRC_MEMORY_NOT_THE_LIBRARYS)
// Resident bytes of this process now.
std::int64_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}
#endif

TEST(Memory, ThreadsThatCalledAndEndedLeaveNoBufferBehind) {
#if defined(FILECRC_MEMORY_NOT_THE_LIBRARYS)
  GTEST_SKIP() << "a sanitizer's or an emulator's memory is not the library's";
#else
  constexpr int kThreads = 32;
  constexpr int kCallsEach = 4;
  ScratchDir dir;
  // Chunked, so that each call reads through the chunked buffer.
  const Bytes bytes = PatternBytes(static_cast<std::size_t>(kCrcChunkSize) + 1, 4);
  const PathString first = ToPathString(dir.Write("first", bytes));
  const PathString second = ToPathString(dir.Write("second", bytes));
  const CheckFileCrcFunction check = LoadedEntries().front().function;
  ASSERT_EQ(check(first.c_str(), second.c_str()), CRC_SAME);
  // Threads that start and end without calling, so that what their stacks and the thread
  // library keep is counted before.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> idle;
    for (int t = 0; t < kThreads; ++t) idle.emplace_back([] {});
    for (std::thread& thread : idle) thread.join();
  }
  const std::int64_t before = Resident();
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        wrong[t] += check(first.c_str(), second.c_str()) != CRC_SAME;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::int64_t after = Resident();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  constexpr std::int64_t kMiB = 1 << 20;
  std::printf("resident before %.1f MiB, after %d threads had called and ended %.1f MiB\n",
              static_cast<double>(before) / kMiB, kThreads, static_cast<double>(after) / kMiB);
  // A buffer kept per thread would be kThreads of them.
  EXPECT_LT(after - before, static_cast<std::int64_t>(kThreads * kCrcChunkedReadSize / 2));
#endif
}

}  // namespace
}  // namespace filecrc::testing
