// SPDX-License-Identifier: MIT
// The default number of jobs from the cores the process may use and what its storage says.
#include "default_jobs.h"

#include <gtest/gtest.h>

namespace filecrc::command {
namespace {

TEST(ChooseJobs, OneACoreAtMostEightAndOneOnADiskThatSeeks) {
  const struct {
    int cores;
    SeekPenalty penalty;
    int jobs;
  } cases[] = {
      {1, SeekPenalty::kNone, 1},       {2, SeekPenalty::kNone, 2},
      {4, SeekPenalty::kUnknown, 4},    {8, SeekPenalty::kNone, kMostDefaultJobs},
      {15, SeekPenalty::kNone, 8},      {256, SeekPenalty::kUnknown, 8},
      {15, SeekPenalty::kIncurred, 1},  {2, SeekPenalty::kIncurred, 1},
      {0, SeekPenalty::kNone, 1},  // a system that tells no count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cores << " cores, " << static_cast<int>(c.penalty));
    EXPECT_EQ(ChooseJobs(c.cores, c.penalty), c.jobs);
  }
}

}  // namespace
}  // namespace filecrc::command
