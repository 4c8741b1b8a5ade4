// SPDX-License-Identifier: MIT
// How many files --crc and --check read at once.
#pragma once

#include "io.h"

namespace filecrc::command {

// --jobs takes 1 to kMostJobs; without it, at most kMostDefaultJobs run.
inline constexpr int kMostJobs = 256;
inline constexpr int kMostDefaultJobs = 8;

// Whether the storage under a file pays for each seek, as a spinning disk does.
enum class SeekPenalty {
  kUnknown,   // nothing tells: a network or FUSE file system, no sysfs, a query refused
  kNone,      // solid state, memory
  kIncurred,  // a rotating disk, or a device that says it is one
};

// The choice itself: 1 on a device that seeks, since reads of one spindle in parallel are slower
// than one after another; else one job a core the process may use, at most kMostDefaultJobs.
// Storage that cannot be told about is taken as not seeking: what is bound by latency (a
// network) gains the most from parallel reads.
int ChooseJobs(int usable_cores, SeekPenalty penalty);

// The choice for files on the storage that holds place (the first file, or the first list),
// from what the system tells (device_probe.h).
int DefaultJobs(const Argument& place);

}  // namespace filecrc::command
