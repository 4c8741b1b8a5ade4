// SPDX-License-Identifier: MIT
// What the system tells about the cores and the storage the command runs on, for the default
// number of jobs (default_jobs.h). One definition per system: device_probe_linux.cpp,
// device_probe_win32.cpp.
#pragma once

#include "default_jobs.h"
#include "io.h"

namespace filecrc::command {

// The cores this process may run on (its affinity), at least 1.
int UsableCores();

// Whether the device that holds the file or directory that place names seeks.
SeekPenalty SeekPenaltyOf(const Argument& place);

}  // namespace filecrc::command
