// SPDX-License-Identifier: MIT
// A host thread that allows asynchronous cancellation, cancelled while it calls the loaded
// library on large files: the thread ends after the call it is in, having given back every
// descriptor and buffer, and the process goes on. Cancellation acts when the call restores the
// caller's type, so the forced unwind passes through the library's frames, and the thread's
// result is PTHREAD_CANCELED.
#include <dirent.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "file_crc.h"
#include "library_under_test.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

// What each open descriptor names, the directory listing's own included.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> names;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return names;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
    names.push_back(std::string(entry->d_name) + " " + target);
  }
  ::closedir(fds);
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes the heap has handed out and not been given back, mappings of large blocks included.
std::size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

struct Caller {
  CheckFileCrcFunction check;
  PathString first;
  PathString second;
  std::atomic<bool> asynchronous{false};
};

void* CallUntilCancelled(void* argument) {
  auto* caller = static_cast<Caller*>(argument);
  int ignored = 0;
  ::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &ignored);
  caller->asynchronous.store(true);
  for (;;) {
    caller->check(caller->first.c_str(), caller->second.c_str());
  }
  return nullptr;
}

TEST(Cancellation, AsynchronousCancellationEndsTheThreadAfterTheCall) {
  ScratchDir dir;
  // Two chunks each: a call takes milliseconds, so most cancellations arrive inside one.
  const auto bytes = PatternBytes(static_cast<std::size_t>(kCrcChunkSize) + 4096, 3);
  Caller caller{LoadedEntries().front().function, ToPathString(dir.Write("a", bytes)),
                ToPathString(dir.Write("b", bytes))};
  ASSERT_EQ(caller.check(caller.first.c_str(), caller.second.c_str()), CRC_SAME);

  const std::vector<std::string> descriptors = OpenDescriptors();
  const std::size_t heap = HeapInUse();
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    caller.asynchronous = false;
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, nullptr, CallUntilCancelled, &caller), 0);
    while (!caller.asynchronous.load()) std::this_thread::yield();
    // Cancellations land at points that differ from round to round, nearly all inside a call.
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 937 * (round % 11)));
    ASSERT_EQ(::pthread_cancel(thread), 0);
    // The thread calls until it is cancelled, so its end is its cancellation, and a host that
    // joins it is told so, whether the cancellation acted inside a call or between two.
    void* result = nullptr;
    ASSERT_EQ(::pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED) << "the host takes the cancelled thread as returned";
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a cancelled call kept a descriptor";
  // Less than one read buffer in all: a call cut short would keep at least one.
  EXPECT_LT(HeapInUse(), heap + kCrcReadSize) << "a cancelled call kept its buffer";
}

}  // namespace
}  // namespace filecrc::testing
