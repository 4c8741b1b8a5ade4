# SPDX-License-Identifier: MIT
# What `cmake --install` puts into a prefix on Linux: the library with its SONAME and development
# links, the header, the command and its manual page, the CMake package (find_package(filecrc)
# gives filecrc::filecrc), the pkg-config file and the licence. The command and the CMake package
# find the others by paths relative to themselves, so an installed prefix can be moved; the
# pkg-config file names the prefix it was installed into.
include(CMakePackageConfigHelpers)

set(FILECRC_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/filecrc)
set(FILECRC_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS filecrc EXPORT filecrcTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/filecrc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS filecrc_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/tools/filecrc.1.in ${PROJECT_BINARY_DIR}/filecrc.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/filecrc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT filecrcTargets NAMESPACE filecrc:: DESTINATION ${FILECRC_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/filecrcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/filecrcConfig.cmake
  INSTALL_DESTINATION ${FILECRC_CMAKE_PACKAGE_DIR})
# Any 1.x satisfies a request for 1.y with y <= x; the version file also refuses a library built
# for another pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/filecrcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/filecrcConfig.cmake ${PROJECT_BINARY_DIR}/filecrcConfigVersion.cmake
  DESTINATION ${FILECRC_CMAKE_PACKAGE_DIR})

# pkg-config: the .pc file names the prefix it is installed under, known only when it is
# installed (`cmake --install --prefix`, a package's staging under DESTDIR), so that the flags it
# gives are plain paths. Directories given as absolute paths stay as they are.
function(filecrc_pkgconfig_path variable directory)
  if(IS_ABSOLUTE "${directory}")
    set(${variable} "${directory}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${directory}" PARENT_SCOPE)
  endif()
endfunction()
filecrc_pkgconfig_path(FILECRC_PKGCONFIG_LIBDIR ${CMAKE_INSTALL_LIBDIR})
filecrc_pkgconfig_path(FILECRC_PKGCONFIG_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
# The static library's users declare the function as the header has it for them.
if(FILECRC_LIBRARY_TYPE STREQUAL STATIC)
  set(FILECRC_PKGCONFIG_CFLAGS " -DFILECRC_STATIC")
endif()
set(FILECRC_PKGCONFIG_PREFIX "@FILECRC_PKGCONFIG_PREFIX@")  # filled in at install time
configure_file(${CMAKE_CURRENT_LIST_DIR}/filecrc.pc.in ${PROJECT_BINARY_DIR}/filecrc.pc.in @ONLY)
if(IS_ABSOLUTE "${FILECRC_PKGCONFIG_DIR}")
  set(pkgconfig_destination "${FILECRC_PKGCONFIG_DIR}")
else()
  set(pkgconfig_destination "\${CMAKE_INSTALL_PREFIX}/${FILECRC_PKGCONFIG_DIR}")
endif()
# Written apart for each destination, so that installs into two prefixes at once do not mix.
install(CODE "
  set(FILECRC_PKGCONFIG_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 staged \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(staged \"${PROJECT_BINARY_DIR}/pkgconfig/\${staged}/filecrc.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/filecrc.pc.in\" \"\${staged}\" @ONLY)
  file(INSTALL DESTINATION \"${pkgconfig_destination}\" TYPE FILE FILES \"\${staged}\")")
