// SPDX-License-Identifier: MIT
// The job runner's threads on Linux: each has a table of descriptors of its own, so that the
// opens of several at once take no lock in common.
#include "threads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace filecrc::command {
namespace {

constexpr int kThreads = 4;

// Each thread opens /dev/null and keeps it open until all have opened theirs.
struct Opens {
  std::mutex lock;
  std::condition_variable all_open;
  int open = 0;
  std::vector<int> descriptors;
};

void OpenAndWait(void* argument) {
  auto* opens = static_cast<Opens*>(argument);
  const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    std::unique_lock<std::mutex> hold(opens->lock);
    opens->descriptors.push_back(descriptor);
    ++opens->open;
    opens->all_open.notify_all();
    opens->all_open.wait_for(hold, std::chrono::seconds(10),
                             [opens] { return opens->open == kThreads; });
  }
  ::close(descriptor);
}

// In one shared table the descriptors open at once would all differ; in tables of their own
// each is the lowest free one, the same in each.
TEST(StartThread, EachThreadHasADescriptorTableOfItsOwn) {
  bool refused = false;
  std::thread probe([&refused] { refused = ::unshare(CLONE_FILES) != 0; });
  probe.join();
  if (refused) GTEST_SKIP() << "this system refuses unshare(CLONE_FILES): the threads share one";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under ThreadSanitizer the threads share one table";
#endif
  Opens opens;
  Thread* threads[kThreads];
  for (Thread*& thread : threads) {
    thread = StartThread(OpenAndWait, &opens);
    ASSERT_NE(thread, nullptr);
  }
  for (Thread* thread : threads) JoinThread(thread);
  ASSERT_EQ(opens.descriptors.size(), static_cast<std::size_t>(kThreads));
  for (const int descriptor : opens.descriptors) {
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(descriptor, opens.descriptors[0]);
  }
}

}  // namespace
}  // namespace filecrc::command
