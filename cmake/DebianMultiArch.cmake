# SPDX-License-Identifier: MIT
# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS,
# cmake/Packaging.cmake): marks the packages named in
# CPACK_ZEP_MULTI_ARCH_SAME `Multi-Arch: same`, a field CMake 3.25's Debian
# generator cannot write. Each is unpacked whole with dpkg-deb, the field
# put after Architecture in its control file, and the package built again
# by dpkg-deb: owned by root, in file-name order, every time clamped to
# SOURCE_DATE_EPOCH (cmake/CPackRun.cmake set it) and gzip-compressed as
# cpack's own, so that the result is as reproducible as cpack's.
if(NOT CPACK_ZEP_MULTI_ARCH_SAME)
  return()
endif()
if(NOT CPACK_ZEP_DPKG_DEB)
  message(WARNING "dpkg-deb was not found when the build was configured: "
    "${CPACK_ZEP_MULTI_ARCH_SAME} are made without their Multi-Arch: same mark")
  return()
endif()

foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package_file MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND ${CPACK_ZEP_DPKG_DEB} --field ${package_file} Package
    OUTPUT_VARIABLE name RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read ${package_file}")
  endif()
  if(NOT name IN_LIST CPACK_ZEP_MULTI_ARCH_SAME)
    continue()
  endif()

  set(tree ${package_file}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CPACK_ZEP_DPKG_DEB} --raw-extract ${package_file} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package_file}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  if(control MATCHES "(^|\n)Multi-Arch:")
    message(FATAL_ERROR "${name} has a Multi-Arch field already: this script is no longer needed")
  endif()
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" marked "${control}")
  if(marked STREQUAL control)
    message(FATAL_ERROR "${name}'s control file has no Architecture field")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${marked}")
  # The control file is written now: its time, as every other's, from
  # SOURCE_DATE_EPOCH once dpkg-deb clamps it.
  execute_process(COMMAND ${CPACK_ZEP_DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${package_file}.marked
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot build ${name} again with its Multi-Arch mark")
  endif()
  file(RENAME ${package_file}.marked ${package_file})
  file(REMOVE_RECURSE ${tree})
  message(STATUS "${name}: Multi-Arch: same")
endforeach()
