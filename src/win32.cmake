# SPDX-License-Identifier: MIT
# The Windows DLL, 32-bit (x86) or 64-bit (x64) as the toolchain targets: filecrc.dll with its
# one cdecl export from filecrc.def, the version resource, and a runtime it carries inside (only
# KERNEL32.dll and msvcrt.dll are imported). The two builds differ only in what this file and
# the toolchain files choose.
enable_language(RC)
include(${PROJECT_SOURCE_DIR}/cmake/harden-pe.cmake)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(FILECRC_WINDOWS_ARCH x64)
  set(FILECRC_DLLTOOL_MACHINE i386:x86-64)
else()
  set(FILECRC_WINDOWS_ARCH x86)
  set(FILECRC_DLLTOOL_MACHINE i386)
endif()
# The tests choose their checks and their MSVC-style host's tools by these too.
set(FILECRC_WINDOWS_ARCH ${FILECRC_WINDOWS_ARCH} PARENT_SCOPE)
set(FILECRC_DLLTOOL_MACHINE ${FILECRC_DLLTOOL_MACHINE} PARENT_SCOPE)

# BUILD_SHARED_LIBS=OFF: the static libfilecrc.a for mingw users, with the header. No load
# routine, export table, version resource or debug file: those are the DLL's.
if(FILECRC_LIBRARY_TYPE STREQUAL STATIC)
  install(TARGETS filecrc ARCHIVE DESTINATION ${FILECRC_WINDOWS_ARCH} COMPONENT filecrc_windows)
  install(FILES ${PROJECT_SOURCE_DIR}/include/filecrc.h DESTINATION include
          COMPONENT filecrc_windows)
  return()
endif()

# The version resource, from project(VERSION): Windows versions have four parts, missing ones 0.
foreach(part PATCH TWEAK)
  set(FILECRC_VERSION_${part} ${PROJECT_VERSION_${part}})
  if(FILECRC_VERSION_${part} STREQUAL "")
    set(FILECRC_VERSION_${part} 0)
  endif()
endforeach()
set(FILECRC_WINDOWS_VERSION
  ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${FILECRC_VERSION_PATCH}.${FILECRC_VERSION_TWEAK})
set(FILECRC_WINDOWS_VERSION ${FILECRC_WINDOWS_VERSION} PARENT_SCOPE)  # filecrc.exe's and the NSIS plug-in's too
configure_file(${PROJECT_SOURCE_DIR}/res/filecrc.rc.in ${CMAKE_CURRENT_BINARY_DIR}/filecrc.rc @ONLY)

target_sources(filecrc PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/dll_main.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/filecrc.rc)
if(MINGW)
  # The .def by its path from the link's directory, not by CMake's absolute one.
  filecrc_link_directory(link_dir)
  file(RELATIVE_PATH def_path ${link_dir} ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def)
  target_link_options(filecrc PRIVATE ${def_path})
  set_property(TARGET filecrc APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def)
else()
  target_sources(filecrc PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def)
endif()

# filecrc.dll and its mingw import library libfilecrc.dll.a.
set_target_properties(filecrc PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")

if(MINGW)
  # The DLL starts at DllMain itself, without the C runtime's start-up code (-nostartfiles):
  # that code registers exception frames with a libgcc DLL it looks for, runs constructors and
  # TLS callbacks and sets up atexit, none of which this library, built without exceptions,
  # static constructors or thread-local storage, needs. The C library's functions it calls are
  # msvcrt.dll's, which initializes itself.
  if(FILECRC_WINDOWS_ARCH STREQUAL x86)
    set(entry DllMain@12)
  else()
    set(entry DllMain)
  endif()
  target_sources(filecrc PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/load_config_win32.c)
  target_link_options(filecrc PRIVATE
    -nostartfiles -Wl,--entry=${entry}
    # libgcc, libstdc++ and libwinpthread linked in, so no DLL of theirs must sit beside ours.
    -static
    # A __stdcall export would otherwise still link under the .def name, with a warning only.
    -Wl,--disable-stdcall-fixup
    # The .def is the whole export table; nothing from the static runtime leaks into it.
    -Wl,--exclude-all-symbols
    -Wl,--no-undefined)
  # The hardening and the PDB (filecrc.pdb) of every PE file of the release.
  filecrc_harden_pe(filecrc SYMBOLS_DESTINATION ${FILECRC_WINDOWS_ARCH})

  # The objects of the DLL compiled as every PE file's code is (cmake/harden-pe.cmake). Any other
  # program that links these objects (the command, the NSIS plug-in, the tests) takes the
  # checks' routine pointers and the stack guard, with the load configuration naming it, from
  # filecrc_image_guards, and so imports nothing more than the DLL does (GCC's libssp would randomize
  # its guard through ADVAPI32.dll).
  add_library(filecrc_image_guards STATIC ${CMAKE_CURRENT_SOURCE_DIR}/cfg_guard_win32.c
    ${CMAKE_CURRENT_SOURCE_DIR}/load_config_win32.c ${CMAKE_CURRENT_SOURCE_DIR}/stack_guard_win32.c)
  foreach(target filecrc_core filecrc_kernels filecrc_cpu_features filecrc_platform
                 filecrc_image_guards)
    target_compile_options(${target} PRIVATE ${FILECRC_PE_COMPILE_OPTIONS})
  endforeach()
  foreach(target filecrc_core filecrc_kernels filecrc_cpu_features filecrc_platform filecrc)
    target_link_libraries(${target} PUBLIC filecrc_image_guards)
  endforeach()
endif()

# An import library for MSVC's linker, made from the same .def. llvm-dlltool writes the short
# import format MSVC itself writes, which links into /SAFESEH images (the default of lld-link
# and of Visual Studio's 32-bit release builds); GNU dlltool's objects carry no SAFESEH mark, so
# such hosts must link with /SAFESEH:NO.
# The plain name, else a versioned one: Debian 12 has LLVM 14, Debian 13 LLVM 19.
# The tools of the compiler's own release first (cmake/mingw-common.cmake).
find_program(FILECRC_LLVM_DLLTOOL NAMES llvm-dlltool HINTS ${FILECRC_MINGW_LLVM_BIN})
if(FILECRC_LLVM_DLLTOOL)
  set(FILECRC_IMPORT_LIBRARY_TOOL ${FILECRC_LLVM_DLLTOOL})
elseif(CMAKE_DLLTOOL)
  set(FILECRC_IMPORT_LIBRARY_TOOL ${CMAKE_DLLTOOL})
endif()
if(FILECRC_IMPORT_LIBRARY_TOOL)
  set(FILECRC_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/filecrc.lib)
  add_custom_command(OUTPUT ${FILECRC_MSVC_IMPORT_LIBRARY}
    COMMAND ${FILECRC_IMPORT_LIBRARY_TOOL} -m ${FILECRC_DLLTOOL_MACHINE} -D filecrc.dll
            -d ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def -l filecrc.lib
    # Run beside the output, as GNU dlltool names the library's members after the path given.
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def
    COMMENT "Making filecrc.lib from filecrc.def")
  add_custom_target(filecrc_msvc_import_library ALL DEPENDS ${FILECRC_MSVC_IMPORT_LIBRARY})
endif()

# What the Windows release archive takes from this build (scripts/make-windows-release.sh
# installs both builds into one tree and packs it): component filecrc_windows holds the DLL, its
# import libraries and the command (tools/) under x86/ or x64/, and the header, the examples, the
# README for Windows users and the licence shared by both; component filecrc_windows_symbols holds
# the PDB under the same folder.
set(arch_dir ${FILECRC_WINDOWS_ARCH})
install(TARGETS filecrc RUNTIME DESTINATION ${arch_dir} COMPONENT filecrc_windows
                        ARCHIVE DESTINATION ${arch_dir} COMPONENT filecrc_windows)
if(FILECRC_MSVC_IMPORT_LIBRARY)
  install(FILES ${FILECRC_MSVC_IMPORT_LIBRARY} DESTINATION ${arch_dir} COMPONENT filecrc_windows)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/filecrc.h DESTINATION include
        COMPONENT filecrc_windows)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .
        COMPONENT filecrc_windows)
install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.md DESTINATION . RENAME README.md
        COMPONENT filecrc_windows)
install(FILES ${PROJECT_SOURCE_DIR}/examples/compare.nsi ${PROJECT_SOURCE_DIR}/examples/compare.cs
              ${PROJECT_SOURCE_DIR}/examples/compare.py ${PROJECT_SOURCE_DIR}/examples/compare.c
        DESTINATION examples COMPONENT filecrc_windows)
