// SPDX-License-Identifier: MIT
#include "default_jobs.h"

#include "device_probe.h"

namespace filecrc::command {

int ChooseJobs(int usable_cores, SeekPenalty penalty) {
  if (penalty == SeekPenalty::kIncurred || usable_cores < 1) return 1;
  return usable_cores < kMostDefaultJobs ? usable_cores : kMostDefaultJobs;
}

int DefaultJobs(const Argument& place) {
  const int cores = UsableCores();
  // One core runs one job whatever the storage: no need to ask it.
  if (cores <= 1) return 1;
  return ChooseJobs(cores, SeekPenaltyOf(place));
}

}  // namespace filecrc::command
