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
