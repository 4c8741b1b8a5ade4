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
  kFileExists,  // a fault answers "no such path"
  kAllocate,    // a fault makes the allocation fail
  kRead,        // a fault delivers one byte fewer than requested, as a file that shrank
};

struct Fault {
  Call call;
  std::filesystem::path file;  // the file it strikes
  int occurrence;              // 0 strikes that file's first such call
};

struct Record {
  // One line per platform call, in order: "exists NAME", "open NAME", "alloc SIZE",
  // "read SIZE" (the size requested), "free", "close"; NAME is the file name alone.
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

// The log entries of one kind, e.g. Entries("alloc") gives every allocation's size.
std::vector<std::string> Entries(const std::string& kind);

}  // namespace filecrc::testing::seam
