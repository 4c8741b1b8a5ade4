// SPDX-License-Identifier: MIT
// The command's job runner with a stand-in for CheckFile: the reports keep the order the jobs
// were added in while later files are checked meanwhile, the jobs ahead of the oldest unreported
// one stay within the window, a failed report stops the rest, messages keep their place, and one
// job runs everything on the adding thread.
#include "job_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace filecrc::command {
namespace {

using namespace std::chrono_literals;

// Long enough never to pass while the runner works as it should; it ends a test that would
// otherwise hang.
constexpr auto kPatience = 10s;

// What the stand-in check saw, and how it behaves: the first file's check is held until release
// says so, each other is counted.
struct Checks {
  std::mutex lock;
  std::condition_variable changed;
  int checked = 0;                // files other than the first, checked
  int highest = -1;               // the highest index whose check started
  std::thread::id thread;         // where the last check ran
  bool (*release)(const Checks&) = nullptr;  // null: the first file is not held
  int checked_while_held = -1;    // the files checked when the first was let go
  int highest_while_held = -1;
};

Checks* checks = nullptr;

// Each job's path holds its index in decimal.
filecrc_path_char* PathOf(int index) {
  const std::string digits = std::to_string(index);
  auto* path =
      static_cast<filecrc_path_char*>(std::malloc((digits.size() + 1) * sizeof(filecrc_path_char)));
  for (std::size_t i = 0; i <= digits.size(); ++i) path[i] = digits.c_str()[i];
  return path;
}

int IndexOf(const filecrc_path_char* path) {
  int index = 0;
  for (; *path != 0; ++path) index = index * 10 + (*path - '0');
  return index;
}

// A file's CRC-32 is its index, so that each report can be matched with its job.
FileCheck StandIn(const filecrc_path_char* path, std::uint32_t* crc) {
  const int index = IndexOf(path);
  std::unique_lock<std::mutex> hold(checks->lock);
  checks->thread = std::this_thread::get_id();
  if (index > checks->highest) checks->highest = index;
  if (index == 0 && checks->release != nullptr) {
    checks->changed.wait_for(hold, kPatience, [] { return checks->release(*checks); });
    // Whatever else could be taken meanwhile has been.
    hold.unlock();
    std::this_thread::sleep_for(20ms);
    hold.lock();
    checks->checked_while_held = checks->checked;
    checks->highest_while_held = checks->highest;
  } else if (index != 0) {
    ++checks->checked;
    checks->changed.notify_all();
  }
  *crc = static_cast<std::uint32_t>(index);
  return FileCheck::kRead;
}

// The tags reported, in order; -1 for a report whose CRC-32 is not its job's.
struct Reports {
  std::vector<int> tags;
  int stop_after = -1;  // the tag whose report fails, if any
  std::thread::id thread;
};

bool Record(const FileJob& job, void* context) {
  auto* reports = static_cast<Reports*>(context);
  const int tag = static_cast<int>(job.tag);
  reports->tags.push_back(job.check == FileCheck::kRead && job.crc == job.tag ? tag : -1);
  reports->thread = std::this_thread::get_id();
  return tag != reports->stop_after;
}

FileJob JobOf(int index) {
  FileJob job;
  job.path = PathOf(index);
  job.owned = true;
  job.tag = static_cast<std::uint64_t>(index);
  return job;
}

std::vector<int> Count(int from, int to) {
  std::vector<int> tags;
  for (int i = from; i < to; ++i) tags.push_back(i);
  return tags;
}

class JobRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { checks = &state_; }
  void TearDown() override { checks = nullptr; }
  Checks state_;
};

// The first file is checked last: every other one of the window is checked while it is held,
// and yet the reports come in the order the jobs were added.
TEST_F(JobRunnerTest, ReportsInOrderWhileLaterFilesAreChecked) {
  constexpr int kFiles = 200;
  state_.release = [](const Checks& seen) { return seen.checked == kFiles - 1; };
  Reports reports;
  JobRunner runner(4, Record, &reports, StandIn);
  ASSERT_EQ(runner.Threads(), 4);
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(runner.Add(JobOf(i)));
  runner.Finish();
  EXPECT_EQ(state_.checked_while_held, kFiles - 1);
  EXPECT_EQ(reports.tags, Count(0, kFiles));
}

// While the oldest file is held, no more than the window's jobs are taken: adding waits.
TEST_F(JobRunnerTest, HoldsNoMoreThanTheWindowAheadOfTheOldest) {
  constexpr int kJobs = 2;
  constexpr int kWindow = kJobs * kJobsAheadPerThread;
  constexpr int kFiles = 3 * kWindow;
  state_.release = [](const Checks& seen) { return seen.checked == kWindow - 1; };
  Reports reports;
  JobRunner runner(kJobs, Record, &reports, StandIn);
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(runner.Add(JobOf(i)));
  runner.Finish();
  EXPECT_EQ(state_.checked_while_held, kWindow - 1);
  EXPECT_EQ(state_.highest_while_held, kWindow - 1);
  EXPECT_EQ(reports.tags, Count(0, kFiles));
}

// A report that fails (the output could not be written) is the last: adding says so, and the
// jobs already taken are dropped unreported.
TEST_F(JobRunnerTest, StopsAtTheFirstReportThatFails) {
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    Reports reports;
    reports.stop_after = 10;
    JobRunner runner(jobs, Record, &reports, StandIn);
    int added = 0;
    while (added < 1000 && runner.Add(JobOf(added))) ++added;
    EXPECT_FALSE(runner.Going());
    EXPECT_FALSE(runner.Tell({"never told\n"}));
    EXPECT_LT(added, 1000);
    runner.Finish();
    EXPECT_EQ(reports.tags, Count(0, 11));
  }
}

// Messages, and a file whose check is known already, are told in their place among the files,
// not when they are added: here all of them before the first file's check ends.
TEST_F(JobRunnerTest, MessagesKeepTheirPlaceAmongTheFiles) {
  state_.release = [](const Checks& seen) { return seen.checked == 2; };
  Reports reports;
  ::testing::internal::CaptureStderr();
  {
    auto tell = [](const FileJob& job, void* context) {
      std::fprintf(stderr, "file %d\n", static_cast<int>(job.tag));
      return Record(job, context);
    };
    JobRunner runner(3, tell, &reports, StandIn);
    runner.Add(JobOf(0));
    runner.Tell({"message ", "one", "\n"});
    runner.Add(JobOf(1));
    runner.Tell({"message two\n"});
    runner.Add(JobOf(2));
    FileJob known;
    known.tag = 3;
    known.check = FileCheck::kRead;
    known.crc = 3;
    runner.AddKnown(known);
    runner.Tell({"message three\n"});
    runner.Finish();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "file 0\nmessage one\nfile 1\nmessage two\nfile 2\nfile 3\nmessage three\n");
  EXPECT_EQ(reports.tags, Count(0, 4));
}

// One job starts no thread: each file is checked and reported on the adding thread, before Add
// returns.
TEST_F(JobRunnerTest, OneJobRunsEachFileOnTheAddingThread) {
  Reports reports;
  JobRunner runner(1, Record, &reports, StandIn);
  EXPECT_EQ(runner.Threads(), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(runner.Add(JobOf(i)));
    EXPECT_EQ(reports.tags.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(state_.thread, std::this_thread::get_id());
    EXPECT_EQ(reports.thread, std::this_thread::get_id());
  }
  runner.Finish();
  EXPECT_EQ(reports.tags, Count(0, 5));
}

// Without a path (memory ran out for it) the file is reported as out of memory, unchecked.
TEST_F(JobRunnerTest, AJobWithoutAPathIsOutOfMemory) {
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    std::vector<FileCheck> seen;
    auto note = [](const FileJob& job, void* context) {
      static_cast<std::vector<FileCheck>*>(context)->push_back(job.check);
      return true;
    };
    JobRunner runner(jobs, note, &seen, StandIn);
    FileJob job;
    job.check = FileCheck::kRead;
    runner.Add(job);
    runner.Finish();
    EXPECT_EQ(seen, std::vector<FileCheck>{FileCheck::kNoMemory});
    EXPECT_EQ(state_.highest, -1);
  }
}

}  // namespace
}  // namespace filecrc::command
