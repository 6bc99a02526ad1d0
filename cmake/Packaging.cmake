# What `cmake --install` puts into the prefix besides the programs, and the
# Debian package that `cpack -G DEB` makes of the same tree.
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/zep-up.1
  ${PROJECT_SOURCE_DIR}/docs/man/zep-down.1
  ${PROJECT_SOURCE_DIR}/docs/man/zep.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# `man ZEP-UP` finds the page as well as `man zep-up`.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
foreach(page zep-up zep-down)
  string(TOUPPER ${page} alias)
  file(CREATE_LINK ${page}.1 ${PROJECT_BINARY_DIR}/install-links/${alias}.1 SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/install-links/${alias}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# `man unzep` finds zep's page.
file(CREATE_LINK zep.1 ${PROJECT_BINARY_DIR}/install-links/unzep.1 SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/install-links/unzep.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME zep)
set(CPACK_PACKAGE_VENDOR "ZeP developers")
set(CPACK_PACKAGE_CONTACT "ZeP developers <zep@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file compressor and restorer with a static Huffman code")
set(CPACK_PACKAGE_DESCRIPTION "zep-up compresses one file with a static Huffman code into an archive; \
zep-down restores it. Both paint their own coloured 80 x 25 text screens.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zep_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from the built programs when the Debian tool
# that reads them is present; otherwise the C and C++ runtimes are named.
find_program(ZEP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZEP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
