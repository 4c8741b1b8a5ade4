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

// Each entry of the table, as the record names the calls made and a fault names the call it
// strikes.
enum class Call { kLookup, kOpen, kNamesFile, kRead, kClose, kAllocate, kFree, kMap, kUnmap };

// What a fault on a read does.
enum class ReadFault {
  kEnds,   // the read finds the end of the file, as in a file that shrank
  kShort,  // the read delivers half the bytes asked for (at least one), as a kernel may
  kFails,  // the read reports a failure, as a failing device does
};

// A fault answers a lookup "no such path", a names_file "the path no longer names the open
// file", an allocation "no memory" (the call's buffer, whether from the heap or mapped: kMap
// counts as kAllocate), and a read as its ReadFault says. Other calls take no faults.
struct Fault {
  Call call;
  std::filesystem::path file;  // the file it strikes
  int occurrence;              // 0 strikes that file's first such call
  ReadFault read = ReadFault::kEnds;
};

// One call the file checksum made, in order.
struct Event {
  Call call;
  std::filesystem::path file;  // lookups, opens and checks: the path; others: the open file
  std::size_t size = 0;        // allocations: the size; reads: the size requested
  std::int64_t offset = 0;     // reads: the offset asked for; names_file: the bytes read so far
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

// The events of one call.
std::vector<Event> EventsOf(Call call);

}  // namespace filecrc::testing::fake
