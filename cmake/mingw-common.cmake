# SPDX-License-Identifier: MIT
# What the mingw-w64 toolchain files share. The including file names the target processor and
# sets FILECRC_MINGW_PREFIX to the triplet of Debian's cross tools for it. The -posix compilers
# are the ones GoogleTest builds with; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${FILECRC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FILECRC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FILECRC_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${FILECRC_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${FILECRC_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${FILECRC_MINGW_PREFIX}-objcopy)
set(CMAKE_STRIP ${FILECRC_MINGW_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${FILECRC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries found for the tests (zlib) are linked in, as the runtime is, not loaded from a DLL.
set(ZLIB_USE_STATIC_LIBS ON)

# Every program carries its runtime (libgcc, libstdc++, libwinpthread) inside, so that it runs
# with no mingw DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Lets CTest and GoogleTest's discovery run the Windows programs. Wine starts a 64-bit program
# in a 64-bit prefix (WINEARCH=win64), which the win64 test preset makes.
# scripts/wine-run.sh starts them again when Wine itself fails to start a process.
find_program(FILECRC_WINE wine)
if(FILECRC_WINE)
  get_filename_component(FILECRC_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FILECRC_WINE_RUN})
endif()
