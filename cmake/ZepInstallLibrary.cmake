# SPDX-License-Identifier: MIT
# Installs the core library as a library of its field is installed: libzep.a
# and libzep.so.<version> with its soname, the public headers of include/zep/,
# the CMake package (find_package(zep) gives zep::zep, the shared library, and
# zep::zep_static) and zep.pc for pkg-config (on Windows also zep-static.pc,
# for the static library).
#
#   zep_install_library(<static target> <shared target>)
#
# Both targets are built from the same sources, name their public headers as
# $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>, and link no other library
# of this build (an installed package cannot name them); Threads::Threads is
# the one dependency the package finds again. The shared library goes into
# the install component `library`, everything a build against the library
# needs into `development`; cmake/Packaging.cmake makes the Debian packages
# libzep<soversion> and libzep-dev of them, so this is called before it.
include(CMakePackageConfigHelpers)

set(ZEP_LIBRARY_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

function(zep_install_library static_target shared_target)
  # libzep.a and libzep.so.MAJOR.MINOR (now 3.1), whose soname libzep.so.3
  # changes with the major version only.
  set_target_properties(${static_target} ${shared_target} PROPERTIES OUTPUT_NAME zep)
  set_target_properties(${shared_target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME zep)
  set_target_properties(${static_target} PROPERTIES EXPORT_NAME zep_static)

  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zep)
  install(TARGETS ${shared_target} EXPORT zepTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS ${static_target} EXPORT zepTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zep DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)
  install(EXPORT zepTargets NAMESPACE zep:: DESTINATION ${package_dir} COMPONENT development)

  # A program linking the static library needs the thread library too.
  get_target_property(static_links ${static_target} LINK_LIBRARIES)
  if("Threads::Threads" IN_LIST static_links)
    set(ZEP_CONFIG_DEPENDENCIES "find_dependency(Threads)")
    set(ZEP_PC_LIBS_PRIVATE "-pthread -lstdc++")
  endif()
  configure_package_config_file(${ZEP_LIBRARY_TEMPLATES}/zepConfig.cmake.in
    ${PROJECT_BINARY_DIR}/zepConfig.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/zepConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/zepConfig.cmake ${PROJECT_BINARY_DIR}/zepConfigVersion.cmake
    DESTINATION ${package_dir} COMPONENT development)

  # zep.pc names its directories by their way from the file's own directory
  # (${pcfiledir}), so that it holds whatever prefix `cmake --install
  # --prefix` or cpack chooses, and a tree moved elsewhere.
  file(RELATIVE_PATH ZEP_PC_UP_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  file(RELATIVE_PATH ZEP_PC_LIBDIR_TO_INCLUDEDIR /prefix/${CMAKE_INSTALL_LIBDIR} /prefix/${CMAKE_INSTALL_INCLUDEDIR})
  configure_file(${ZEP_LIBRARY_TEMPLATES}/zep.pc.in ${PROJECT_BINARY_DIR}/zep.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zep.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  # On Windows a program on the static library must tell zep.h so
  # (ZEP_STATIC), or it looks for the calls in zep.dll: zep::zep_static
  # carries the definition (INTERFACE_COMPILE_DEFINITIONS, checked here so
  # that the installed package cannot lose it), and pkg-config users get
  # it from zep-static.pc (cmake/zep-static.pc.in says why a module of its own).
  if(WIN32)
    get_target_property(static_definitions ${static_target} INTERFACE_COMPILE_DEFINITIONS)
    if(NOT "ZEP_STATIC" IN_LIST static_definitions)
      message(FATAL_ERROR "${static_target} must carry ZEP_STATIC to the programs that link it")
    endif()
    # The hardened objects call the stack protector's guard, which
    # mingw-w64 keeps in libssp: the static one, so that a program needs
    # no libssp-0.dll beside it (zep.dll has it inside).
    set(ZEP_PC_STATIC_LIBS "")
    if(ZEP_HARDENING)
      target_link_libraries(${static_target} INTERFACE $<INSTALL_INTERFACE:-l:libssp.a>)
      set(ZEP_PC_STATIC_LIBS "-l:libssp.a")
    endif()
    configure_file(${ZEP_LIBRARY_TEMPLATES}/zep-static.pc.in ${PROJECT_BINARY_DIR}/zep-static.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/zep-static.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
      COMPONENT development)
  endif()

  # The library's Debian packages are named after the soname.
  set_property(GLOBAL PROPERTY ZEP_LIBRARY_SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()
