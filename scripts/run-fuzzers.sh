#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the libFuzzer targets of the `fuzz` preset for a bounded time each, from a random start
# value that is printed first; FILECRC_FUZZ_START=N replays a run, FILECRC_FUZZ_SECONDS=S sets
# the time per target (60 by default). A crashing input is kept in build/fuzz/artifacts/, and
# build/fuzz/corpus/<target> keeps what earlier runs found.
set -euo pipefail
cd "$(dirname "$0")/.."

start=${FILECRC_FUZZ_START:-$(( $(date +%s) % 1000000 * 100 + RANDOM % 100 ))}
seconds=${FILECRC_FUZZ_SECONDS:-60}
echo "random start value: $start (replay with FILECRC_FUZZ_START=$start)"

mkdir -p build/fuzz/artifacts
for target in crc32_fuzz; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "$target: ${seconds}s"
  "build/fuzz/$target" -seed="$start" -max_total_time="$seconds" -max_len=8192 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$corpus"
done
