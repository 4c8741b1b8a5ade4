// SPDX-License-Identifier: MIT
// A platform table for tests: each entry records the call, may answer it with a chosen fault,
// and otherwise forwards it to this system's own table, so that the file checksum runs on real
// files with the failures a test chooses. For single-threaded tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform.h"
#include "test_files.h"

namespace filecrc::testing::fake {

enum class Call {
  kLookup,     // a fault answers "no such path"
  kNamesFile,  // a fault answers "the path no longer names the open file"
  kAllocate,   // a fault makes the buffer's allocation (heap or mapping) fail
  kRead,       // a fault finds the end of the file, as in a file that shrank
  kShortRead,  // a fault delivers half the bytes asked for (at least one), as a kernel may
  kReadFails,  // a fault makes the read report a failure, as a failing device does
};

struct Fault {
  Call call;
  std::filesystem::path file;  // the file it strikes
  int occurrence;              // 0 strikes that file's first such call
};

// One call the file checksum made, in order.
struct Event {
  enum Kind { kLookup, kOpen, kNamesFile, kAllocate, kMap, kRead, kFree, kUnmap, kClose };
  Kind kind;
  std::filesystem::path file;  // lookups, opens and checks: the path; others: the open file
  std::size_t size = 0;        // allocations: the size; reads: the size requested
  std::int64_t offset = 0;     // reads: the file's position before the read
  std::size_t got = 0;         // reads: the bytes delivered
};

struct Record {
  std::vector<Event> events;
  int live_buffers = 0;
  int most_live_buffers = 0;
  int open_files = 0;
  int buffers_not_page_aligned = 0;
  int interruptions = 0;  // requests answered as interrupted (see Arm)
  // POSIX: the descriptor's status flags (F_GETFL) at each read of the open file.
  std::vector<int> read_flags;
};

// Clears the record and arms the faults for the calls that follow. With interruptions set,
// every request (lookup, open, check, read) is first answered that many times as interrupted by
// a signal, as a FUSE file system may answer it, before it goes to the system.
void Arm(std::vector<Fault> faults = {}, int interruptions = 0);

// Runs before each read, with the file being read and the index of the read within that file.
void BeforeRead(std::function<void(const std::filesystem::path& file, int read_index)> hook);

const Record& Recorded();

// The recording table.
const Platform& ThePlatform();

// The events of one kind.
std::vector<Event> EventsOf(Event::Kind kind);

}  // namespace filecrc::testing::fake
