// SPDX-License-Identifier: MIT
// The test build's platform layer: records every platform call the library makes and injects
// faults at chosen calls, in front of the platform's own definitions. For single-threaded tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace filecrc::testing::seam {

enum class Call {
  kFileExists,     // a fault answers "no such path"
  kPathNamesFile,  // a fault answers "the path no longer names the open file"
  kAllocate,       // a fault makes the allocation fail
  kRead,           // a fault finds the end of the file, as in a file that shrank
  kShortRead,      // a fault delivers half the bytes asked for (at least one), as a kernel may
  kReadFails,      // a fault makes the read report a failure (-1), as a failing device does
  // POSIX only: a fault makes the system's read beneath the platform's fail with EINTR, as a
  // signal does, and the platform's read must ask again. Its occurrence counts the system's
  // reads of the file, the interrupted ones included.
  kReadInterrupted,
};

struct Fault {
  Call call;
  std::filesystem::path file;  // the file it strikes
  int occurrence;              // 0 strikes that file's first such call
};

struct Record {
  // One line per platform call, in order: "exists NAME", "open NAME", "names NAME" (the check
  // that the path still names the open file), "alloc SIZE", "read SIZE" (the size requested),
  // "free", "close"; NAME is the file name alone. A run of N equal lines is one line with
  // " xN" appended: "read 131072 x114".
  std::vector<std::string> log;
  int live_buffers = 0;
  int most_live_buffers = 0;
  int open_files = 0;
  int buffers_not_page_aligned = 0;
  // POSIX: the descriptor's status flags (F_GETFL) at each of the system's reads of the open
  // file, interrupted ones included.
  std::vector<int> read_flags;
};

// Clears the record and arms the faults for the calls that follow.
void Arm(std::vector<Fault> faults = {});

// Runs before each read, with the file being read and the index of the read within that file.
void BeforeRead(std::function<void(const std::filesystem::path& file, int read_index)> hook);

const Record& Recorded();

// The log entries of one kind, one per call, e.g. Entries("alloc") gives every allocation's
// size; a run "read 131072 x114" gives 114 entries "131072".
std::vector<std::string> Entries(const std::string& kind);

}  // namespace filecrc::testing::seam
