# SPDX-License-Identifier: MIT
# Cross-builds the 32-bit Windows DLL with Clang and lld against Debian's mingw-w64 (g++-mingw-w64-i686).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(FILECRC_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
