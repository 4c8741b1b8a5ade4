# Cross-builds the 32-bit Windows DLL with Debian's mingw-w64 (g++-mingw-w64-i686). The -posix
# compilers are the ones GoogleTest builds with; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FILECRC_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FILECRC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FILECRC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FILECRC_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${FILECRC_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${FILECRC_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${FILECRC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its runtime (libgcc, libstdc++, libwinpthread) inside, so that it runs
# with no mingw DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Lets CTest and GoogleTest's discovery run the Windows programs.
find_program(FILECRC_WINE wine)
if(FILECRC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FILECRC_WINE})
endif()
