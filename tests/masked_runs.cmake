# SPDX-License-Identifier: MIT
# The masked test runs of the export's behaviour suites, per architecture. After the run on the
# CPU as it is, the suites run once per feature named here against the test copy of the library
# (filecrc_maskable), each run taking away that feature and every one named before it. On a CPU
# that has every feature, each step leaves the dispatcher the next kernel of its order, down to
# slicing-by-16.
#
# The names are those of kCpuFeatureTable (src/cpu_features.h). The build fails where one is not
# a feature of its architecture (tests/support/masked_runs.h), and cpu_features_test fails where
# a kernel of the build is chosen in none of the runs: a new kernel needs the feature whose loss
# reaches it named here.
set(FILECRC_MASKED_RUNS_kX86 vpclmulqdq pclmulqdq)
set(FILECRC_MASKED_RUNS_kArm64 crc32 sha3 pmull)
