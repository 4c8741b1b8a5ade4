# SPDX-License-Identifier: MIT
# 32-bit x86 Linux on a 64-bit x86 Linux system, with Debian's multilib compilers (g++-multilib)
# and the i386 packages of the libraries (zlib1g-dev:i386). The programs run on the build
# machine as they are, so this is not a cross build: CMake still runs the tests directly.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
# Libraries from Debian's i386 directories; the machine's own 64-bit ones never satisfy a link.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
