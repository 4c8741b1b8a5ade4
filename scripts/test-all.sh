#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs whatever is missing, builds every target and runs every test, one workflow preset
# (configure, build, test) per configuration: the optimized native build, the Clang build, the
# sanitizer builds, the benchmarks (built, not run), the 32-bit Linux build, the AArch64 Linux
# builds (GCC and Clang) under qemu-user, the 32-bit and 64-bit Windows builds under Wine, and the
# Windows release archive (made again from a clone elsewhere, to the same bytes, and once signed).
# Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

step "packages"
scripts/install-packages.sh all

step "native: build and test"
cmake --workflow --preset native

step "the demo, as the README runs it, then the command on the samples"
scripts/demo.sh
build/native/filecrc samples/fox.txt samples/fox-copy.txt
status=0; build/native/filecrc samples/fox.txt samples/fox-changed.txt || status=$?
[ "$status" -eq 1 ]

step "Debian packages: built with debhelper (unit suites in dh_auto_test), lintian-clean, hardened, then debian/tests under autopkgtest"
scripts/test-package.sh debian build/native build/debian || [ $? -eq 77 ]

step "Debian packages: reprotest builds them twice, varying the path, the time and more; the same bytes"
scripts/test-package.sh debian-reproducible build/native build/debian-reproducible || [ $? -eq 77 ]

step "arm64 Debian packages: cross-built, lintian-clean, hardened"
scripts/test-package.sh debian-arm64 build/native build/debian-arm64 || [ $? -eq 77 ]

step "clang: the native build and every native test, compiled with Clang"
cmake --workflow --preset clang

step "benchmarks: built, not run"
cmake --workflow --preset bench

step "asan: the native tests under AddressSanitizer, LeakSanitizer and UBSan"
cmake --workflow --preset asan

step "tsan: the native tests under ThreadSanitizer"
cmake --workflow --preset tsan

step "linux32: the 32-bit x86 Linux build and every test, the file over 4 GiB included"
cmake --workflow --preset linux32

step "linux-arm64: the AArch64 build and every test under qemu-user, on three emulated cores"
# max has PMULL, CRC32 and SHA3; qemu's cortex-a72 and cortex-a53 lack SHA3.
QEMU_CPU=max cmake --workflow --preset linux-arm64
QEMU_CPU=cortex-a72 ctest --preset linux-arm64
QEMU_CPU=cortex-a53 ctest --preset linux-arm64

step "linux-arm64-clang: the AArch64 build compiled with Clang, every test under qemu-user's max core"
QEMU_CPU=max cmake --workflow --preset linux-arm64-clang

step "fuzz: every CRC-32 kernel against the byte loop, for a bounded time"
cmake --workflow --preset fuzz
scripts/run-fuzzers.sh

step "win32: the DLL, its static check and its tests under Wine, in the build tree's prefix"
cmake --workflow --preset win32

step "win64: the 64-bit DLL, its static check and its tests under 64-bit Wine"
cmake --workflow --preset win64

step "Windows release: both DLLs in one archive, the PDBs in another, SHA256SUMS, every entry checked"
scripts/make-windows-release.sh

step "Windows release: the same bytes again from a clone elsewhere; signed with a throwaway certificate; in a relative and an absolute FILECRC_RELEASE_DIR"
tests/integration/release/reproducible.sh
tests/integration/release/signing.sh
tests/integration/release/release-dir.sh

echo
echo "all tests passed"
