# The 32-bit Windows DLL: filecrc.dll with its one cdecl export from filecrc.def, the version
# resource, and a runtime it carries inside (only KERNEL32.dll and msvcrt.dll are imported).
enable_language(RC)

target_sources(filecrc PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/dll_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def
  ${PROJECT_SOURCE_DIR}/res/filecrc.rc)

# filecrc.dll and its mingw import library libfilecrc.dll.a.
set_target_properties(filecrc PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")

if(MINGW)
  target_link_options(filecrc PRIVATE
    # libgcc, libstdc++ and libwinpthread linked in, so no DLL of theirs must sit beside ours.
    -static
    # A __stdcall export would otherwise still link under the .def name, with a warning only.
    -Wl,--disable-stdcall-fixup
    # The .def is the whole export table; nothing from the static runtime leaks into it.
    -Wl,--exclude-all-symbols
    -Wl,--no-undefined
    -Wl,--dynamicbase -Wl,--nxcompat)
endif()

# An import library for MSVC's linker, made from the same .def. llvm-dlltool writes the short
# import format MSVC itself writes, which links into /SAFESEH images (the default of lld-link
# and of Visual Studio's 32-bit release builds); GNU dlltool's objects carry no SAFESEH mark, so
# such hosts must link with /SAFESEH:NO.
find_program(FILECRC_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(FILECRC_LLVM_DLLTOOL)
  set(FILECRC_IMPORT_LIBRARY_TOOL ${FILECRC_LLVM_DLLTOOL})
elseif(CMAKE_DLLTOOL)
  set(FILECRC_IMPORT_LIBRARY_TOOL ${CMAKE_DLLTOOL})
endif()
if(FILECRC_IMPORT_LIBRARY_TOOL)
  set(FILECRC_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/filecrc.lib)
  add_custom_command(OUTPUT ${FILECRC_MSVC_IMPORT_LIBRARY}
    COMMAND ${FILECRC_IMPORT_LIBRARY_TOOL} -m i386 -D filecrc.dll
            -d ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def -l filecrc.lib
    # Run beside the output, as GNU dlltool names the library's members after the path given.
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def
    COMMENT "Making filecrc.lib from filecrc.def")
  add_custom_target(filecrc_msvc_import_library ALL DEPENDS ${FILECRC_MSVC_IMPORT_LIBRARY})
endif()

# The release archive for Windows hosts: the DLL, the header, the export table, the two import
# libraries and the README. `cpack --config build/win32/CPackConfig.cmake` writes
# build/win32/filecrc-<version>-win32.zip.
install(TARGETS filecrc RUNTIME DESTINATION . ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/include/filecrc.h DESTINATION include)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def DESTINATION lib)
if(FILECRC_MSVC_IMPORT_LIBRARY)
  install(FILES ${FILECRC_MSVC_IMPORT_LIBRARY} DESTINATION lib)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME filecrc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Check the file integrity")
include(CPack)
