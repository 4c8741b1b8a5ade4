// SPDX-License-Identifier: MIT
// The kernel choice as a test expects it, from sources that share no code with the library's
// detection: the compiler's own CPU detection (__builtin_cpu_supports), and the features a
// masked test run takes away, read here from the environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filecrc::testing {

// The CpuFeature bits the compiler's runtime reports for this CPU and OS; 0 where it has no
// such detection (targets without the x86 kernels).
std::uint32_t OracleCpuFeatures();

// The kernel the dispatcher must run on a CPU with these CpuFeature bits: the best kernel of
// this build whose needs they meet.
const char* ExpectedKernel(std::uint32_t features);

// The features this run takes away (FILECRC_TEST_DISABLE_CPU_FEATURES), in the order named;
// empty in a run that takes none. A name the test does not know fails the calling test.
std::vector<std::uint32_t> MaskedFeaturesOfThisRun();
std::uint32_t MaskOfThisRun();

// Empty, or why the export's behaviour suite is skipped in this run: its mask leaves the test
// copy with the kernel the previous run of the cumulative sequence had, because the CPU lacks
// the feature it takes away (or something that feature's kernel also needs).
std::string WhyThisMaskedRunIsSkipped();

}  // namespace filecrc::testing
