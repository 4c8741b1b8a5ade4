// SPDX-License-Identifier: MIT
// A call made while another process holds a write lease on its first file (Linux).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "test_files.h"

namespace filecrc::testing {

struct LeasedCall {
  bool leased;                        // the holder took the lease; nothing else is set if not
  std::int32_t result;                // what CheckFiles answered
  std::chrono::nanoseconds waited;    // how long it took
};

// A child process opens `leased` for writing, takes a write lease on it, and gives it up
// kHeldAfterBreak after it is told to break it; meanwhile CheckFiles(first, second) runs here,
// first naming the leased file (or a link to it).
inline constexpr std::chrono::milliseconds kHeldAfterBreak{300};
LeasedCall CallWhileLeased(const std::filesystem::path& leased, const PathString& first,
                           const PathString& second);

}  // namespace filecrc::testing
