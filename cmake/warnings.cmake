# SPDX-License-Identifier: MIT
# Compiler warnings for every target this project defines: the library's layers, the command,
# the tests, the benchmarks and the fuzz targets. Errors only when asked for (the presets that
# scripts/test-all.sh runs ask), so that a newer compiler's new warning cannot fail a user's build.
option(FILECRC_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# -Wsign-conversion (part of Clang's -Wconversion) and -Wshadow are left out: they flag index
# arithmetic that is checked by hand, and the parameter names inside GoogleTest's macros.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(FILECRC_WARNING_OPTIONS
    -Wall -Wextra -Wpedantic -Wconversion -Wformat=2 -Wundef -Wimplicit-fallthrough
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND FILECRC_WARNING_OPTIONS -Wno-sign-conversion)
  endif()
  if(FILECRC_WARNINGS_AS_ERRORS)
    list(APPEND FILECRC_WARNING_OPTIONS -Werror)
  endif()
elseif(MSVC)
  set(FILECRC_WARNING_OPTIONS /W4 $<$<BOOL:${FILECRC_WARNINGS_AS_ERRORS}>:/WX>)
endif()

# filecrc_warnings: the options as a usage requirement. Each directory of this project links it
# to every target it defines (link_libraries at its top; in tests/, after GoogleTest's own
# targets, which keep their authors' flags). The options apply to C and C++ only, never to the
# resource compiler.
add_library(filecrc_warnings INTERFACE)
foreach(option IN LISTS FILECRC_WARNING_OPTIONS)
  target_compile_options(filecrc_warnings INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:${option}>)
endforeach()
