// SPDX-License-Identifier: MIT
// The masked test runs (tests/masked_runs.cmake), held to kCpuFeatureTable when they are
// compiled: every name is a feature of the build's architecture, or the build fails.
#pragma once

#include "cpu_features.h"
#include "masked_run_list.h"

namespace filecrc::testing {

constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The CpuFeature bit of the table named name for the architecture; 0 if there is none.
constexpr std::uint32_t FeatureNamed(const char* name, CpuArchitecture architecture) {
  for (const CpuFeatureInfo& info : kCpuFeatureTable) {
    if (info.architecture == architecture && SameName(info.name, name)) return info.bit;
  }
  return 0;
}

constexpr bool EveryMaskedRunNamesAFeature() {
  for (const char* name : kMaskedRunFeatures) {
    if (FeatureNamed(name, kMaskedRunArchitecture) == 0) return false;
  }
  return true;
}

static_assert(EveryMaskedRunNamesAFeature(),
              "tests/masked_runs.cmake names a feature that kCpuFeatureTable lacks for this "
              "architecture");
#if defined(__aarch64__)
static_assert(kMaskedRunArchitecture == CpuArchitecture::kArm64);
#else
static_assert(kMaskedRunArchitecture == CpuArchitecture::kX86);
#endif

}  // namespace filecrc::testing
