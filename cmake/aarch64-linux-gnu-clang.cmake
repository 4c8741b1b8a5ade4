# SPDX-License-Identifier: MIT
# Cross-builds the Linux library for AArch64 with Clang (--target=aarch64-linux-gnu), on the
# cross GCC's libraries and binutils, and runs it under qemu-user as aarch64-linux-gnu.cmake does.
set(FILECRC_AARCH64_CLANG ON)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
