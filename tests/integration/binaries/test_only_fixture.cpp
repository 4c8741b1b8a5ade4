// SPDX-License-Identifier: MIT
// A library with the fault scripts/check-so.sh must find: beside the export, a function that
// only the tests call (CpuFeatureName, emitted here as its address is taken).
#include <cstdint>

#include "cpu_features.h"

namespace {
const char* (*volatile g_name)(std::uint32_t) = filecrc::CpuFeatureName;
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CheckFileCRC_VC(const void*,
                                                                               const void*) {
  return g_name(filecrc::kCpuSse41) != nullptr ? 1 : -1;
}
