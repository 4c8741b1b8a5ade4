#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the libFuzzer targets of the `fuzz` preset for a bounded time each, from a random start
# value that is printed first; FILECRC_FUZZ_START=N sets it, FILECRC_FUZZ_SECONDS=S the time per
# target (60 by default). The same start value does not repeat a run, since the corpus
# (build/fuzz/corpus/<target>) grows from run to run and the run is bounded by time: a failing
# input is kept in build/fuzz/artifacts/, and `build/fuzz/<target> FILE` runs it again.
set -euo pipefail
cd "$(dirname "$0")/.."

start=${FILECRC_FUZZ_START:-$(( $(date +%s) % 1000000 * 100 + RANDOM % 100 ))}
seconds=${FILECRC_FUZZ_SECONDS:-60}
echo "random start value: $start (FILECRC_FUZZ_START=$start sets it again)"

mkdir -p build/fuzz/artifacts
for target in crc32_fuzz; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "$target: ${seconds}s"
  "build/fuzz/$target" -seed="$start" -max_total_time="$seconds" -max_len=8192 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$corpus"
done
