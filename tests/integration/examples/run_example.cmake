# SPDX-License-Identifier: MIT
# Builds an example as its user would, then runs it over a table of cases in a scratch directory:
# two files alike, one that differs, a non-ASCII name, either file missing. Each run must give
# the example's exit status and, for one that prints, its line.
#   cmake [-DBUILD_DIR=DIR -DBUILD="COMMAND LINE"] [-DBESIDE=FILE] -DWORK=DIR -DSTYLE=print|nsis
#         -P run_example.cmake -- COMMAND...
# BUILD runs in BUILD_DIR; BESIDE is then copied into BUILD_DIR (the DLL beside the program).
# STYLE print: the example takes FIRST SECOND, prints the result's name and exits as cmp does.
# STYLE nsis: the installer takes /first=FIRST /second=SECOND and exits with a code per result.
cmake_minimum_required(VERSION 3.20)

set(command)
set(after_separator OFF)
foreach(index RANGE 1 ${CMAKE_ARGC})
  if(index EQUAL CMAKE_ARGC)
    break()
  endif()
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(after_separator ON)
  endif()
endforeach()
if(NOT command OR NOT WORK OR NOT STYLE MATCHES "^(print|nsis)$")
  message(FATAL_ERROR "usage: cmake -DWORK=DIR -DSTYLE=print|nsis -P run_example.cmake -- COMMAND...")
endif()

if(DEFINED BUILD)
  file(MAKE_DIRECTORY ${BUILD_DIR})
  separate_arguments(build_command UNIX_COMMAND "${BUILD}")
  execute_process(COMMAND ${build_command} WORKING_DIRECTORY ${BUILD_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BUILD} (in ${BUILD_DIR}) failed with ${status}:\n${output}")
  endif()
  message("built: ${BUILD}")
endif()
if(DEFINED BESIDE)
  file(COPY ${BESIDE} DESTINATION ${BUILD_DIR})
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(fox "The quick brown fox jumps over the lazy dog\n")
file(WRITE ${WORK}/one.txt "${fox}")
file(WRITE ${WORK}/one-copy.txt "${fox}")
file(WRITE "${WORK}/日本-コピー.txt" "${fox}")
string(REPLACE "fox" "cat" cat "${fox}")
file(WRITE ${WORK}/other.txt "${cat}")

# name|first|second|line printed|exit status (print)|exit status (nsis)
set(cases
  "same|one.txt|one-copy.txt|same|0|0"
  "different|one.txt|other.txt|different|1|1"
  "non-ASCII name|日本-コピー.txt|one.txt|same|0|0"
  "first missing|absent.txt|one.txt|first file missing, or a file could not be read|2|2"
  "second missing|one.txt|absent.txt|second file missing|2|3")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 first)
  list(GET fields 2 second)
  list(GET fields 3 line)
  if(STYLE STREQUAL print)
    list(GET fields 4 expected)
    set(arguments ${first} ${second})
  else()
    list(GET fields 5 expected)
    set(line "")
    set(arguments /S /first=${first} /second=${second})
  endif()
  execute_process(COMMAND ${command} ${arguments} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\r" "" output "${output}")
  if(status STREQUAL expected AND output STREQUAL line)
    message("ok   ${name}: exit status ${status}, \"${output}\"")
  else()
    math(EXPR failures "${failures} + 1")
    message("FAIL ${name}: exit status ${status}, \"${output}\"; expected ${expected}, \"${line}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases failed")
endif()
