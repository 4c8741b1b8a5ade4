# SPDX-License-Identifier: MIT
# The CRC-32 values file_crc_test checks the library against come from code that is not this
# project's, on every build: zlib where the build finds it (for the target: the i386 package
# for linux32, Debian's mingw-w64 zlib, linked statically, for Windows), and values that
# Python's zlib module computes for the same bytes when the build is configured. Where both
# exist the test requires them to agree; where neither does, the test says so and is skipped.
# Included by tests/unit/CMakeLists.txt once file_crc_test is defined.
# The sizes straddle the chunk length, read from the one place that says it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/file_crc.h chunk_line
  REGEX "^inline constexpr std::int64_t [A-Za-z_]*(CHUNK_SIZE|ChunkSize) = [0-9']+;")
string(REGEX REPLACE ".* = ([0-9']+).*" "\\1" chunk "${chunk_line}")
string(REPLACE "'" "" chunk "${chunk}")
if(NOT chunk MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no chunk length found in src/file_crc.h: '${chunk_line}'")
endif()
math(EXPR below_chunk "${chunk} - 1")
math(EXPR above_chunk "${chunk} + 1")
math(EXPR two_chunks "${chunk} * 2")
set(FILECRC_INDEPENDENT_CRC_SIZES 0 1 1000 ${below_chunk} ${chunk} ${above_chunk} ${two_chunks})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/file_crc.h)
list(JOIN FILECRC_INDEPENDENT_CRC_SIZES "," sizes)
target_compile_definitions(file_crc_test PRIVATE FILECRC_INDEPENDENT_CRC_SIZES=${sizes})

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(outside_crcs ${FILECRC_TEST_SUPPORT_DIR}/outside_crcs.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${outside_crcs})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${outside_crcs} ${CMAKE_CURRENT_BINARY_DIR}/outside_crcs.h
            ${FILECRC_INDEPENDENT_CRC_SIZES}
    RESULT_VARIABLE status)
  if(status EQUAL 0)
    target_include_directories(file_crc_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
    target_compile_definitions(file_crc_test PRIVATE FILECRC_HAVE_OUTSIDE_CRCS)
  else()
    message(WARNING "outside_crcs.py failed (${status}): file_crc_test checks against zlib only")
  endif()
endif()

if(ZLIB_FOUND)
  target_link_libraries(file_crc_test PRIVATE ZLIB::ZLIB)
  target_compile_definitions(file_crc_test PRIVATE FILECRC_HAVE_ZLIB)
endif()
