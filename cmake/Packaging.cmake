# SPDX-License-Identifier: MIT
# What `cmake --install` puts into the prefix besides the programs and the
# library, and the packages that cpack makes of the same tree: on Windows a
# zip (below), elsewhere the Debian packages of `cpack -G DEB`:
# zep (the programs and their manual pages) and, once the core library is
# installed (cmake/ZepInstallLibrary.cmake), libzep<soversion> (the shared
# library) and libzep-dev (headers, static library, CMake and pkg-config
# files), and with the Python module built (python/), python3-zep. The
# Debian files themselves are in cmake/debian/.

# On Windows: one zip, zep-<version>-windows-<processor>.zip, of the whole
# install (`cpack -G ZIP`): bin/ with zep.dll and the programs this build
# has, include/zep/, lib/ with the import library libzep.dll.a, the static
# libzep.a and the CMake and pkg-config files, and at its top the licence
# and docs/windows.md as README-windows.txt. Everything is linked with the
# C++ runtime inside (the top CMakeLists.txt), so no compiler DLL goes in.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION . RENAME README-windows.txt)
  set(CPACK_PACKAGE_NAME zep)
  set(CPACK_PACKAGE_VENDOR "ZeP developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zep-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  # The files sit in one folder of the zip's own name, as a zip from the
  # web is expected to unpack.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  # The time stamps, as for the Debian packages.
  find_package(Git QUIET)
  set(CPACK_ZEP_GIT "${GIT_EXECUTABLE}")
  set(CPACK_ZEP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackRun.cmake)
  include(CPack)
  return()
endif()

# The packages' Debian changelog is made from NEWS.md when the project is
# built (cmake/DebianChangelog.cmake), dated by the days NEWS.md gives.
set(ZEP_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${ZEP_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md -DOUTPUT=${ZEP_CHANGELOG} -DSOURCE=zep
    "-DMAINTAINER=ZeP developers <zep@example.org>" -DVERSION=${PROJECT_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
    ${PROJECT_SOURCE_DIR}/cmake/ZepNews.cmake
  COMMENT "Writing the Debian changelog from NEWS.md"
  VERBATIM)

# Manual pages and the changelog are compressed as Debian asks, with
# `gzip -9n`: the best compression and no name or time stamp in the header,
# so a rebuild gives the same bytes. They are compressed when built, so the
# installed tree and the package hold the same files.
find_program(ZEP_GZIP gzip REQUIRED)
set(compressed_dir ${PROJECT_BINARY_DIR}/compressed)
set(compressed_files "")
foreach(source ${PROJECT_SOURCE_DIR}/docs/man/zep-up.1 ${PROJECT_SOURCE_DIR}/docs/man/zep-down.1
    ${PROJECT_SOURCE_DIR}/docs/man/zep.1 ${PROJECT_SOURCE_DIR}/docs/man/libzep.3 ${ZEP_CHANGELOG})
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${compressed_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${compressed_dir}/${name}
    COMMAND ${ZEP_GZIP} -9nf ${compressed_dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND compressed_files ${compressed_dir}/${name}.gz)
endforeach()
add_custom_target(zep_compressed_documents ALL DEPENDS ${compressed_files})

install(FILES ${compressed_dir}/zep-up.1.gz ${compressed_dir}/zep-down.1.gz ${compressed_dir}/zep.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
# `man ZEP-UP` finds the page as well as `man zep-up`.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
foreach(page zep-up zep-down)
  string(TOUPPER ${page} alias)
  file(CREATE_LINK ${page}.1.gz ${PROJECT_BINARY_DIR}/install-links/${alias}.1.gz SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/install-links/${alias}.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()
# `man unzep` finds zep's page.
file(CREATE_LINK zep.1.gz ${PROJECT_BINARY_DIR}/install-links/unzep.1.gz SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/install-links/unzep.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# lintian (tests/system/package_test.cpp) finds no error and no warning in the
# packages. Every object is built hardened as Debian builds its own (stack
# protector, _FORTIFY_SOURCE, RELRO and BIND_NOW: ZEP_HARDENING), and the
# library's package has a symbols file (cmake/debian/symbols, checked against
# the library by tests/system/library_abi_test.cpp). Among lintian's notes
# (lintian -I) these stay on purpose: binary-has-unneeded-section .comment
# (the compiler's version string) and unstripped-static-library, which
# dh_strip would remove and CMake's strip keeps; spelling-error-in-binary
# on two messages that sit side by side in the string table ("nam", "ofThe");
# and hardening-no-fortify-functions on libzep.so.3, zep-up and zep-down,
# which are built with _FORTIFY_SOURCE=2 but copy only buffers whose size the
# compiler cannot know, so that none of their calls has a checked form for
# lintian to find (zep, which formats text with snprintf, has).
#
# Two cpack runs of one build give the same bytes: cpack writes its archives
# in file-name order, owned by root, and with SOURCE_DATE_EPOCH as every
# time stamp, which cmake/CPackRun.cmake sets, where it is not set, to
# the time of the source's last commit or else of NEWS.md's newest entry.
# (It also has the Python package installed as Debian's packaging tools
# install one.)
#
# libzep3 and libzep-dev are Multi-Arch: same, so that the library and its
# development files of several architectures can be installed side by side:
# what they hold outside the multiarch directory (headers, manual page,
# copyright, changelog, lintian overrides) is the same on every
# architecture, and zep.pc lies in the multiarch directory. CMake 3.25's
# Debian generator has no field for the mark; cmake/DebianMultiArch.cmake
# adds it to the two packages once cpack has made them.
set(CPACK_PACKAGE_NAME zep)
set(CPACK_PACKAGE_VENDOR "ZeP developers")
set(CPACK_PACKAGE_CONTACT "ZeP developers <zep@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install is run with the prefix /usr and the package's tree as DESTDIR,
# so that it sees the prefix the package installs to: the Python package's
# directory depends on it (python/InstallPackage.cmake).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# One package per install component, each named as Debian names its kind.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zep)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "file compressor and restorer with a static Huffman code
zep-up compresses one file with a static Huffman code into an archive;
zep-down restores it. Both paint their own coloured 80 x 25 text screens.")

get_property(library_installed GLOBAL PROPERTY ZEP_LIBRARY_SOVERSION SET)
if(library_installed)
  get_property(library_soversion GLOBAL PROPERTY ZEP_LIBRARY_SOVERSION)
  list(APPEND CPACK_COMPONENTS_ALL library development)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libzep${library_soversion})
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "static Huffman archive library (ZeP core)
The ZeP core library compresses a file or a buffer into a ZeP archive,
restores one, and reads and checks an archive's header and tree. It reports
faults as values and prints nothing.")
  # The C interface's manual page goes with the headers.
  install(FILES ${compressed_dir}/libzep.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzep-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "static Huffman archive library (ZeP core) - development files
Headers, the static library and the CMake (find_package(zep)) and
pkg-config (zep) files for building programs with the ZeP core library.")
  # libzep-dev needs the shared library of exactly its own version, and so
  # does zep where it links it (zep/CMakeLists.txt: all but the builds with
  # the C++ runtime linked in). zep-up and zep-down link the core
  # statically: they run the stages of libzep/stages/stages.h, an internal
  # C++ interface that the C calls do not carry. Exporting it would put C++
  # symbols into libzep.so.3's dynamic table beside the zep_ calls, and make
  # an interface that is the library's own to change a promise to every
  # program linked against it.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
  get_target_property(zep_links zep LINK_LIBRARIES)
  if(zep_shared IN_LIST zep_links)
    set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
  endif()
  # dpkg-shlibdeps finds this build's libzep for the programs and the
  # extension module that link it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/libzep)
  # The shared library gets its shlibs file, from which packages built
  # against it take their dependency, and renews the linker cache by trigger.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # Its symbols file gives packages built against it the version of the
  # library that brought each call they use.
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
      ${PROJECT_SOURCE_DIR}/cmake/debian/symbols)
  # Only in the package: a component install, which cpack makes, also takes
  # what is excluded from a whole `cmake --install`.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/library.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME}
    COMPONENT library EXCLUDE_FROM_ALL)
endif()

# python3-zep: the package zep for Debian's python3 (python/CMakeLists.txt),
# on the shared library of exactly its version, and on the Python version
# its extension module was built for.
get_property(python_built GLOBAL PROPERTY ZEP_PYTHON_EXECUTABLE)
if(library_installed AND python_built)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zep)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "static Huffman archives for Python (ZeP)
The Python module zep compresses bytes into ZeP archives and restores them,
with the calls of Python's gzip, bz2 and lzma modules: compress, decompress,
open and ZepFile, and ZepDecompressor for archives that arrive in chunks.")
  get_property(python_version GLOBAL PROPERTY ZEP_PYTHON_VERSION)
  string(REPLACE "." ";" python_version_parts ${python_version})
  list(GET python_version_parts 0 python_major)
  list(GET python_version_parts 1 python_minor)
  math(EXPR python_next_minor "${python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${python_version}), python3 (<< ${python_major}.${python_next_minor})")
  set(CPACK_COMPONENT_PYTHON_DEPENDS library)
endif()

# The library dependencies come from the built files when the Debian tool
# that reads them is present; otherwise the C and C++ runtimes are named.
find_program(ZEP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZEP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# The time stamps, and the Multi-Arch mark (which needs dpkg-deb to put it
# into the packages).
find_package(Git QUIET)
set(CPACK_ZEP_GIT "${GIT_EXECUTABLE}")
set(CPACK_ZEP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackRun.cmake)
find_program(ZEP_DPKG_DEB dpkg-deb)
set(CPACK_ZEP_DPKG_DEB "${ZEP_DPKG_DEB}")
if(library_installed)
  set(CPACK_ZEP_MULTI_ARCH_SAME ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianMultiArch.cmake)
endif()

# Every package has its own copyright file and changelog.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${compressed_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

include(CPack)
