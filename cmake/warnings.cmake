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

# filecrc_enable_warnings(DIRECTORY): the warning options on every compiled target defined in
# DIRECTORY and in the directories below it that belong to this project's sources, so that a
# target added anywhere in the tree gets them. Sources built from outside the tree (GoogleTest's,
# for the cross build) are left as they are. Called once, after every directory is added.
# The options apply to C and C++ only, never to the resource compiler.
function(filecrc_enable_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      foreach(option IN LISTS FILECRC_WARNING_OPTIONS)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${option}>)
      endforeach()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      filecrc_enable_warnings(${subdirectory})
    endif()
  endforeach()
endfunction()
