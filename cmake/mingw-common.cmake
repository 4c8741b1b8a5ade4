# SPDX-License-Identifier: MIT
# What the mingw-w64 toolchain files share. The including file names the target processor and
# sets FILECRC_MINGW_PREFIX to the triplet of Debian's cross tools for it.
# Clang compiles and lld links, against Debian's mingw-w64 headers, C runtime and GCC runtime:
# only they write a PDB and a CodeView debug record (which Windows debuggers read) and Control
# Flow Guard tables. The C++ headers and libraries are those of GCC's -posix variant, the one
# with std::thread that GoogleTest and the tests need; Clang's own search would pick the -win32
# variant, whose name sorts after it. The tests run under Wine.
# Found at configure time, so that one toolchain file serves every Debian release: the newest
# Clang from FILECRC_MINGW_MIN_CLANG on whose own lld is installed beside it (mingw-w64 Control
# Flow Guard in both came with release 16), and GCC's -posix runtime directory as its driver
# names it.
set(CMAKE_SYSTEM_NAME Windows)
set(FILECRC_MINGW_MIN_CLANG 16)

# The newest Clang first: versioned names from a release well ahead down to the oldest that
# fits, then the plain name, taken only when its version fits. A Clang counts with the lld of
# its own release, which its driver runs for -fuse-ld=lld.
function(filecrc_find_mingw_clang)
  if(FILECRC_MINGW_CLANG)
    return()
  endif()
  set(versions "")
  foreach(version RANGE ${FILECRC_MINGW_MIN_CLANG} 40)
    list(PREPEND versions ${version})
  endforeach()
  foreach(version IN LISTS versions ITEMS plain)
    if(version STREQUAL plain)
      set(suffix "")
    else()
      set(suffix -${version})
    endif()
    find_program(clang clang${suffix} NO_CACHE)
    find_program(clangxx clang++${suffix} NO_CACHE)
    if(NOT clang OR NOT clangxx)
      continue()
    endif()
    execute_process(COMMAND ${clang} -dumpversion OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX MATCH "^[0-9]+" major "${found}")
    execute_process(COMMAND ${clang} -print-prog-name=ld.lld OUTPUT_VARIABLE lld
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(major AND major GREATER_EQUAL FILECRC_MINGW_MIN_CLANG AND IS_ABSOLUTE "${lld}"
       AND EXISTS "${lld}")
      get_filename_component(llvm_bin ${lld} DIRECTORY)
      find_program(pdbutil NAMES llvm-pdbutil${suffix} llvm-pdbutil HINTS ${llvm_bin} NO_CACHE)
      set(FILECRC_MINGW_CLANG ${clang} CACHE FILEPATH "The Clang of the mingw-w64 builds")
      set(FILECRC_MINGW_CLANGXX ${clangxx} CACHE FILEPATH "The Clang++ of the mingw-w64 builds")
      set(FILECRC_PDBUTIL ${pdbutil} CACHE FILEPATH "llvm-pdbutil of that Clang's release")
      set(FILECRC_MINGW_LLVM_BIN ${llvm_bin} CACHE PATH "The LLVM tools of that Clang's release")
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No Clang of release ${FILECRC_MINGW_MIN_CLANG} or later with its lld was "
    "found (clang-N and lld-N, N >= ${FILECRC_MINGW_MIN_CLANG}; Debian 12's own are release 14): "
    "install one, as scripts/install-packages.sh does, or set FILECRC_MINGW_CLANG and "
    "FILECRC_MINGW_CLANGXX")
endfunction()
filecrc_find_mingw_clang()
set(CMAKE_C_COMPILER ${FILECRC_MINGW_CLANG})
set(CMAKE_CXX_COMPILER ${FILECRC_MINGW_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${FILECRC_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${FILECRC_MINGW_PREFIX})
set(CMAKE_RC_COMPILER ${FILECRC_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${FILECRC_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${FILECRC_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${FILECRC_MINGW_PREFIX}-objcopy)
set(CMAKE_STRIP ${FILECRC_MINGW_PREFIX}-strip)
set(CMAKE_NM ${FILECRC_MINGW_PREFIX}-nm)

# GCC's -posix runtime directory (/usr/lib/gcc/TRIPLET/VERSION-posix), as its own driver
# prints it: the C++ headers, libstdc++, libgcc and crtbegin.o and crtend.o all come from it.
if(NOT FILECRC_MINGW_GCC_RUNTIME)
  execute_process(COMMAND ${FILECRC_MINGW_PREFIX}-g++-posix -print-file-name=
                  OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "/$" "" runtime "${runtime}")
  if(NOT IS_DIRECTORY "${runtime}/include/c++")
    message(FATAL_ERROR "${FILECRC_MINGW_PREFIX}-g++-posix names no runtime with C++ headers "
      "('${runtime}'): install g++-mingw-w64 for the target, as scripts/install-packages.sh does")
  endif()
  set(FILECRC_MINGW_GCC_RUNTIME ${runtime} CACHE PATH "GCC's -posix runtime for mingw-w64")
endif()
set(gcc_runtime ${FILECRC_MINGW_GCC_RUNTIME})
# Every program is built with a stack protector. The library's code brings its own guard
# (src/win32.cmake); programs without it take GCC's libssp.
set(CMAKE_C_FLAGS_INIT "-fstack-protector-strong")
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong -nostdinc++ -isystem ${gcc_runtime}/include/c++ \
-isystem ${gcc_runtime}/include/c++/${FILECRC_MINGW_PREFIX} -isystem ${gcc_runtime}/include/c++/backward")
# Every program carries its runtime (libgcc, libstdc++, libwinpthread) inside, so that it runs
# with no mingw DLL beside it. lld computes the PE CheckSum only when told to (-release).
# -B: Clang's driver takes crtbegin.o and crtend.o from the runtime directory it picks itself
# (-win32), and adds that directory to the library path after ours; -B makes it take them from
# ours, so that one runtime variant is linked, not the objects of one and the libraries of the
# other.
set(link_flags "-static -fuse-ld=lld -B${gcc_runtime} -L${gcc_runtime} -Wl,--Xlink=-release")
# CMake's libraries for every link (those of its Windows-GNU platform file), then libssp, and
# for C++ libwinpthread (libstdc++'s threads), which GCC's drivers add by themselves and Clang's
# does not. Last on the line, so that a guard the program's own libraries define is the one
# taken.
set(windows_libraries
  "-lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${windows_libraries} -lssp" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "${windows_libraries} -lssp -lpthread" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${link_flags})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${link_flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${link_flags})

set(CMAKE_FIND_ROOT_PATH /usr/${FILECRC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries found for the tests (zlib) are linked in, as the runtime is, not loaded from a DLL.
set(ZLIB_USE_STATIC_LIBS ON)

# Lets CTest and GoogleTest's discovery run the Windows programs. Wine starts a 64-bit program
# in a 64-bit prefix (WINEARCH=win64), which the win64 test preset makes.
# scripts/wine-run.sh starts them again when Wine itself fails to start a process.
find_program(FILECRC_WINE wine)
if(FILECRC_WINE)
  get_filename_component(FILECRC_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FILECRC_WINE_RUN})
endif()
