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

# An import library for MSVC's linker, made from the same .def.
if(CMAKE_DLLTOOL)
  set(FILECRC_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/filecrc.lib)
  add_custom_command(OUTPUT ${FILECRC_MSVC_IMPORT_LIBRARY}
    COMMAND ${CMAKE_DLLTOOL} --machine i386 --dllname filecrc.dll
            --input-def ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def
            --output-lib ${FILECRC_MSVC_IMPORT_LIBRARY}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/filecrc.def
    COMMENT "Making filecrc.lib from filecrc.def")
  add_custom_target(filecrc_msvc_import_library ALL DEPENDS ${FILECRC_MSVC_IMPORT_LIBRARY})
endif()
