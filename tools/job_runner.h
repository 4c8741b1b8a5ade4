// SPDX-License-Identifier: MIT
// The files of --crc and --check, checked on up to N threads at once and reported one by one in
// the order they were added, so that the output is the same whatever N is. Each check is one
// CheckFile call, which holds its own one buffer: memory stays at N buffers, and the jobs added
// but not yet reported are at most a window of kJobsAheadPerThread a thread; adding waits while
// it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "file_crc.h"

namespace filecrc::command {

inline constexpr int kJobsAheadPerThread = 64;

// One file to check, and what its report needs.
struct FileJob {
  // The file, in memory from malloc that the runner frees when owned; null for a path that
  // memory ran out for, whose check is kNoMemory.
  filecrc_path_char* path = nullptr;
  bool owned = false;
  // The caller's, handed back: a number, and text from malloc that the runner frees.
  std::uint64_t tag = 0;
  char* text = nullptr;
  std::size_t text_size = 0;
  // The check's result, for the report.
  FileCheck check = FileCheck::kNoMemory;
  std::uint32_t crc = 0;
};

// Prints the file's line, or tells why it has none; false when the output failed, which stops the
// runner. Called on one thread at a time, in the order the jobs were added, not always on the
// thread that added them.
using ReportFile = bool (*)(const FileJob& job, void* context);

// How a file is checked: CheckFile, or a test's stand-in.
using CheckPath = FileCheck (*)(const filecrc_path_char* path, std::uint32_t* crc);

class JobRunner {
 public:
  // jobs 1 checks and reports each file on the adding thread, before Add returns: no thread is
  // started. More start that many threads; where the system gives fewer, so many run, and where
  // it gives none, the runner works as with 1.
  JobRunner(int jobs, ReportFile report, void* context, CheckPath check = CheckFile);
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Takes the file's check and reports it in turn. False once the runner has stopped: a report
  // or a message failed to be written, and nothing added since or later is read or reported.
  bool Add(FileJob job);
  // A file whose check is already known (job.check), reported on the adding thread once every
  // job added before it has been: job.text need not outlive the call, and nothing is freed.
  bool AddKnown(const FileJob& job);
  // A message for standard error, told in turn, after the lines of every job added before it.
  bool Tell(std::initializer_list<const char*> pieces);
  // False once the runner has stopped.
  bool Going();
  // Reports what was added and not yet reported, and ends the threads: no thread of the runner's
  // is reading a file or reporting after it returns.
  void Finish();

  // The threads actually running the checks: 0 when everything runs on the adding thread.
  int Threads() const;

  // What the threads share (job_runner.cpp).
  struct Shared;

 private:
  // Waits until every job added has been reported; false once the runner has stopped.
  bool Settle();
  // After a report made on the adding thread: a write that failed stops the runner.
  bool Reported(bool works);
  Shared* shared_ = nullptr;
  ReportFile report_;
  void* context_;
  CheckPath check_;
  bool stopped_ = false;
};

}  // namespace filecrc::command
