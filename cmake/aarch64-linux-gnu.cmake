# SPDX-License-Identifier: MIT
# Cross-builds the Linux library for AArch64 with Debian's aarch64-linux-gnu GCC
# (g++-aarch64-linux-gnu, libc6-dev-arm64-cross), or with Clang where
# aarch64-linux-gnu-clang.cmake asks for it (FILECRC_AARCH64_CLANG): Clang then takes the cross
# GCC's C and C++ libraries and binutils. CTest and GoogleTest's discovery run the programs under
# qemu-user, with the target's C library and loader from the cross packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(FILECRC_AARCH64_CLANG)
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
  set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
else()
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
set(CMAKE_NM aarch64-linux-gnu-nm)
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump)
set(CMAKE_STRIP aarch64-linux-gnu-strip)

# The cross packages' root, and the system's own for the arm64 packages of a multiarch install
# (zlib1g-dev:arm64, found in /usr/lib/aarch64-linux-gnu).
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Package configurations in the cross root and where a caller points (a test's install prefix).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No binfmt_misc is assumed: every target program is started through the emulator. QEMU_CPU in
# the environment picks the emulated core (max, cortex-a72, cortex-a53).
# The loader comes from the cross packages (-L). Where the arm64 architecture is also installed
# (libc6:arm64), the host's /etc/ld.so.cache names its C library, of another build than that
# loader, and a program then hangs in fork; the guest's LD_LIBRARY_PATH keeps the pair together.
# A caller that sets the guest's LD_LIBRARY_PATH itself puts FILECRC_TARGET_LIBRARY_PATH first.
set(FILECRC_TARGET_LIBRARY_PATH /usr/aarch64-linux-gnu/lib)
find_program(FILECRC_QEMU_AARCH64 qemu-aarch64)
if(FILECRC_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FILECRC_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=${FILECRC_TARGET_LIBRARY_PATH})
endif()
