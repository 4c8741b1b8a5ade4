# SPDX-License-Identifier: MIT
# What the mingw-w64 toolchain files share. The including file names the target processor and
# sets FILECRC_MINGW_PREFIX to the triplet of Debian's cross tools for it.
# Clang compiles and lld links, against Debian's mingw-w64 headers, C runtime and GCC runtime:
# only they write a PDB and a CodeView debug record (which Windows debuggers read) and Control
# Flow Guard tables. The C++ headers and libraries are those of GCC's -posix variant, the one
# with std::thread that GoogleTest and the tests need; Clang's own search would pick the -win32
# variant, whose name sorts after it. The tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${FILECRC_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${FILECRC_MINGW_PREFIX})
set(CMAKE_RC_COMPILER ${FILECRC_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${FILECRC_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${FILECRC_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${FILECRC_MINGW_PREFIX}-objcopy)
set(CMAKE_STRIP ${FILECRC_MINGW_PREFIX}-strip)
set(CMAKE_NM ${FILECRC_MINGW_PREFIX}-nm)
set(FILECRC_PDBUTIL llvm-pdbutil-19)

set(gcc_runtime /usr/lib/gcc/${FILECRC_MINGW_PREFIX}/12-posix)
# Every program is built with a stack protector. The library's code brings its own guard
# (src/win32.cmake); programs without it take GCC's libssp.
set(CMAKE_C_FLAGS_INIT "-fstack-protector-strong")
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong -nostdinc++ -isystem ${gcc_runtime}/include/c++ \
-isystem ${gcc_runtime}/include/c++/${FILECRC_MINGW_PREFIX} -isystem ${gcc_runtime}/include/c++/backward")
# Every program carries its runtime (libgcc, libstdc++, libwinpthread) inside, so that it runs
# with no mingw DLL beside it. lld computes the PE CheckSum only when told to (-release).
set(link_flags "-static -fuse-ld=lld -L${gcc_runtime} -Wl,--Xlink=-release")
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
