// SPDX-License-Identifier: MIT
// The table of cases that every suite of the export's answers runs: one directory of files,
// made once per test program, and each case's two paths and expected result. The behaviour
// suite runs it through the loaded library, the concurrency test from many threads at once,
// the leak test through the fake platform with its open handles counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_files.h"

namespace filecrc::testing {

// A path as a case names it: a file of the shared directory, an absolute path, a copy of a.bin
// at an absolute path of a given length in bytes (POSIX), or null.
struct CaseArg {
  std::optional<std::string> name;
  bool absolute = false;
  std::size_t long_path = 0;

  // Makes the file first where it is made on demand (a long path); nullopt for null.
  std::optional<std::filesystem::path> Path() const;
  std::optional<PathString> Resolve() const;
};

struct SharedCase {
  const char* what;
  CaseArg first;
  CaseArg second;
  std::int32_t expected;
};

const std::vector<SharedCase>& SharedCases();

// A file of the shared directory, by name.
std::filesystem::path SharedFile(const std::string& name);

// Whether a call on the case reads at least one full chunk.
bool ReadsAChunk(const SharedCase& c);

}  // namespace filecrc::testing
