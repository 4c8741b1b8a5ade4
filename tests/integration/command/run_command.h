// SPDX-License-Identifier: MIT
// Runs filecrc or filecrc.exe as a shell or another program starts it, and gathers what it did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace filecrc::testing {

// Where the command's stdout goes.
enum class Stdout {
  kFile,        // a file, read back
  kFull,        // a device on which every write fails for want of space (POSIX)
  kClosedPipe,  // a pipe whose reading end is already closed
  kClosed,      // nowhere: the descriptor (POSIX) or handle (Windows) is closed
};

struct Start {
  Start(std::vector<std::string> words, std::filesystem::path where, Stdout out = Stdout::kFile)
      : arguments(std::move(words)), directory(std::move(where)), to(out) {}

  std::vector<std::string> arguments;  // UTF-8
  std::filesystem::path directory;     // the command's current directory
  Stdout to = Stdout::kFile;
  std::filesystem::path input;         // the file that stdin reads, if any
  std::string piped_input;             // else what stdin reads through a pipe, if not empty
  std::uint64_t file_size_limit = 0;   // RLIMIT_FSIZE in bytes, if not 0 (POSIX)
  bool err_with_out = false;           // stderr goes to stdout's file (kFile): out holds both
  int interrupt_after_ms = 0;          // SIGINT this long after the start, if not 0 (POSIX)
};

struct Outcome {
  int status = -1;  // the exit status, -1 when the command did not exit
  int signal = 0;   // the signal that ended it (POSIX)
  std::string out;  // with LF line ends (CR LF on Windows become LF)
  std::string err;
  long peak_memory_kib = 0;  // the largest resident set it had (POSIX)
};

Outcome RunCommand(const Start& start);

// The file's bytes, as they are.
std::string ReadBytes(const std::filesystem::path& path);

}  // namespace filecrc::testing
