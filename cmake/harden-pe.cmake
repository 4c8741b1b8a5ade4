# SPDX-License-Identifier: MIT
# The protections and the debug files of every Windows PE file this project ships (filecrc.dll,
# filecrc.exe, the NSIS plug-ins), so that all of them are hardened and can be symbolised alike:
# - Control Flow Guard: every indirect call checked (-mguard=cf) and the tables of valid call
#   targets in the load configuration (--guard-cf); each function starts on a 16-byte boundary,
#   as the loader's bitmap has two bits per 16 bytes and an unaligned target would make its whole
#   slot valid;
# - the stack protector, whose guard and load configuration the library's own objects define
#   (src/load_config_win32.c);
# - ASLR (with high-entropy addresses on x64), DEP, and on x86 NO_SEH: no code of ours registers a
#   structured exception handler;
# - the CET shadow-stack compatible mark (an IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS entry);
# - the symbols and CodeView debug information in a PDB beside the file, which the file's
#   CodeView record names by its file name alone; neither a symbol table nor DWARF stays in it;
# - lld's link map beside the file (<file>.map), which tells what each file is made of.
# FILECRC_PE_COMPILE_OPTIONS is what code linked into such a file is compiled with; object
# libraries take it themselves, filecrc_harden_pe gives it to a target's own sources.
set(FILECRC_PE_COMPILE_OPTIONS -fstack-protector-strong -mguard=cf -falign-functions=16
  # CodeView for the PDB, without the compiler's command line and with the objects' names
  # relative to the build directory, both of which would name the build's paths.
  -g -gcodeview -gno-codeview-command-line -fdebug-compilation-dir=.)

# The link options, read from the linked target's own FILECRC_PE_PDB and FILECRC_PE_MAP, so
# that a target which copies another's LINK_OPTIONS does not write over that one's files.
add_library(filecrc_pe_image INTERFACE)
target_compile_options(filecrc_pe_image INTERFACE ${FILECRC_PE_COMPILE_OPTIONS})
target_link_options(filecrc_pe_image INTERFACE
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--guard-cf "LINKER:--Xlink=-cetcompat"
  $<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>,-Wl$<COMMA>--high-entropy-va,-Wl$<COMMA>--no-seh>
  # Unreferenced code dropped, as it is in a link without a PDB.
  -Wl,--gc-sections
  "-Wl,--pdb=$<TARGET_PROPERTY:FILECRC_PE_PDB>"
  "LINKER:--Xlink=-debug:nodwarf" "LINKER:--Xlink=-debug:nosymtab"
  "LINKER:--Xlink=-pdbaltpath:%_PDB%" "LINKER:--Xlink=-pdbsourcepath:/filecrc"
  "LINKER:--Xlink=-map:$<TARGET_PROPERTY:FILECRC_PE_MAP>")

# The directory a target's link runs in: lld records its command line in the PDB, so the files
# it names go there by their paths from it, which are the same in every checkout. Ninja links in
# the top build directory, the Makefile generators in the target's own.
function(filecrc_link_directory out)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(${out} ${CMAKE_BINARY_DIR} PARENT_SCOPE)
  else()
    set(${out} ${CMAKE_CURRENT_BINARY_DIR} PARENT_SCOPE)
  endif()
endfunction()

# filecrc_harden_pe(<target> [PDB <name>] [SYMBOLS_DESTINATION <dir>])
# Gives <target> everything above, with its .def named by a path that is the same in every
# checkout (lld records its command line in the PDB). Its PDB is <name> (by default the file's name with .pdb for
# its extension) beside it; with SYMBOLS_DESTINATION it is installed there in the
# filecrc_windows_symbols component, the release's symbols archive. Call it after the target's
# output directory is set.
function(filecrc_harden_pe target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PDB;SYMBOLS_DESTINATION" "")
  get_target_property(output_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT output_dir)
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL EXECUTABLE)
    set(file_name ${output_name}.exe)
  else()
    get_target_property(prefix ${target} PREFIX)
    if(prefix STREQUAL "prefix-NOTFOUND")
      set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    endif()
    set(file_name ${prefix}${output_name}.dll)
  endif()
  if(NOT arg_PDB)
    string(REGEX REPLACE "\\.[^.]*$" ".pdb" arg_PDB ${file_name})
  endif()

  filecrc_link_directory(link_dir)
  # A .def among the sources goes to the link by its path from the link's directory, as CMake
  # would name it by its absolute one.
  get_target_property(sources ${target} SOURCES)
  set(kept_sources "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.def$")
      get_filename_component(def ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      file(RELATIVE_PATH def_path ${link_dir} ${def})
      target_link_options(${target} PRIVATE ${def_path})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    else()
      list(APPEND kept_sources ${source})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept_sources})
  file(RELATIVE_PATH pdb ${link_dir} ${output_dir}/${arg_PDB})
  file(RELATIVE_PATH map ${link_dir} ${output_dir}/${file_name}.map)
  set_target_properties(${target} PROPERTIES FILECRC_PE_PDB ${pdb} FILECRC_PE_MAP ${map})
  target_link_libraries(${target} PRIVATE filecrc_pe_image)
  if(arg_SYMBOLS_DESTINATION)
    install(FILES ${output_dir}/${arg_PDB} DESTINATION ${arg_SYMBOLS_DESTINATION}
            COMPONENT filecrc_windows_symbols)
  endif()
endfunction()
