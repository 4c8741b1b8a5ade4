# SPDX-License-Identifier: MIT
# Runs the NSIS host installer silently and checks what it wrote: every case passed, and the
# $PLUGINSDIR it extracted the DLL to is gone once it has ended (the DLL was unloaded).
#   cmake -DWINE=wine -DWINEPATH=winepath -DINSTALLER=nsis_host.exe -P run_nsis_host.cmake
cmake_minimum_required(VERSION 3.20)

get_filename_component(directory ${INSTALLER} DIRECTORY)
set(results_file ${directory}/nsis_host_results.txt)
file(REMOVE ${results_file})

execute_process(COMMAND ${WINE} ${INSTALLER} /S RESULT_VARIABLE exit_code)
if(NOT EXISTS ${results_file})
  message(FATAL_ERROR "the installer wrote no results (exit code ${exit_code})")
endif()
file(STRINGS ${results_file} lines)
string(REPLACE ";" "\n" report "${lines}")
message("${report}")
if(NOT exit_code EQUAL 0)
  message(FATAL_ERROR "the installer exited with ${exit_code}")
endif()

list(FILTER lines INCLUDE REGEX "^pluginsdir ")
list(TRANSFORM lines REPLACE "^pluginsdir " "")
if(NOT lines)
  message(FATAL_ERROR "the installer did not reach its end")
endif()
file(STRINGS ${results_file} summary REGEX "^[0-9]+ passed, [0-9]+ failed$")
if(NOT summary MATCHES " 0 failed$")
  message(FATAL_ERROR "cases failed")
endif()

execute_process(COMMAND ${WINEPATH} -u "${lines}" OUTPUT_VARIABLE plugins_dir
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE exit_code)
if(NOT exit_code EQUAL 0 OR plugins_dir STREQUAL "")
  message(FATAL_ERROR "winepath cannot name ${lines} on this system")
endif()
if(EXISTS ${plugins_dir})
  file(GLOB left RELATIVE ${plugins_dir} ${plugins_dir}/*)
  message(FATAL_ERROR "$PLUGINSDIR is left behind, holding: ${left}")
endif()
message("$PLUGINSDIR removed")
