# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build directory writes
# filecrc_<version>_<architecture>.deb with everything cmake/install.cmake installs, under /usr,
# and the licence as the package's copyright file. `apt install ./filecrc_<version>_<arch>.deb`
# installs it with the packages it depends on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME filecrc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The filecrc developers")
set(CPACK_PACKAGE_CONTACT "The filecrc developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A shared library with one function, CheckFileCRC_VC, that compares two files"
  "by the CRC-32 of each whole content, and the filecrc command that calls it."
  "It never writes, keeps nothing between calls, holds at most one read buffer"
  "at a time and may be called from many threads at once. With the header, the"
  "CMake package (find_package(filecrc)) and the pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libc, libstdc++ and libgcc versions the binaries need, read from them by dpkg-shlibdeps;
# and a shlibs file, with the ldconfig trigger, for packages built against this one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

# Debian keeps a package's licence in /usr/share/doc/<package>/copyright.
set(FILECRC_DEB_EXTRA_DIR ${PROJECT_BINARY_DIR}/deb-extra)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE
  ${FILECRC_DEB_EXTRA_DIR}${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/copyright COPYONLY)
set(CPACK_INSTALLED_DIRECTORIES ${FILECRC_DEB_EXTRA_DIR} .)

include(CPack)
