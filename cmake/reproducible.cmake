# SPDX-License-Identifier: MIT
# What ships holds no build path and no build time, so that two builds of one commit, in two
# directories and at two times, give the same bytes.
# - Paths: every compiler path under the source tree (and under the build tree where that lies
#   elsewhere) is written relative to it, in code (__FILE__) and in debug information alike.
# - Time: FILECRC_SOURCE_DATE_EPOCH is SOURCE_DATE_EPOCH from the environment (dpkg sets it from
#   debian/changelog), else the time of the last commit, else empty. Windows links stamp it into
#   the PE headers (and lld into the debug directory and the PDB's record of it): a time that
#   changes only with the sources, and never zero, as symbol servers key on it.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(FILECRC_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(FILECRC_SOURCE_DATE_EPOCH "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE FILECRC_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT FILECRC_SOURCE_DATE_EPOCH MATCHES "^[1-9][0-9]*$")
  set(FILECRC_SOURCE_DATE_EPOCH "")
endif()

if(NOT MSVC)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" FILECRC_BUILD_IN_SOURCE)
  if(NOT FILECRC_BUILD_IN_SOURCE)
    add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
  endif()
endif()

# The mingw-w64 toolchain files link Clang's objects with lld, which writes the given time into
# the COFF header, the export table and the debug directory.
if(MINGW AND FILECRC_SOURCE_DATE_EPOCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options("LINKER:--Xlink=-timestamp:${FILECRC_SOURCE_DATE_EPOCH}")
endif()
