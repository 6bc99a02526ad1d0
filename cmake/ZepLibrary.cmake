# SPDX-License-Identifier: MIT
# One static library per source folder: every .cpp in the folder except main.cpp
# and the other system's platform files (zep_keep_platform_sources below).
# Headers are included by their path from the project root ("shared/console/screen.h").
function(zep_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  zep_keep_platform_sources(sources)
  add_library(zep_${name} STATIC ${sources})
  target_include_directories(zep_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zep_${name} PUBLIC ${ARGN})
endfunction()

# A program, plus its upper-case alias as a symbolic link beside it, both in
# the build directory and where it is installed. The alias is a relative link,
# so an installed tree keeps working wherever DESTDIR or the prefix puts it.
function(zep_program name alias)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(ZEP_STATIC_RUNTIME)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  if(WIN32)
    # Windows' names ignore case, and its links are not for programs: an
    # alias that differs in more than case is a copy beside the program.
    string(TOLOWER "${name}" lower_name)
    string(TOLOWER "${alias}" lower_alias)
    if(NOT lower_name STREQUAL lower_alias)
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${alias}.exe)
      # Installed as a copy of the installed program, so that a stripped
      # install (cpack's) strips both.
      install(CODE "file(COPY_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}.exe\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${alias}.exe\")" COMPONENT programs)
    endif()
    return()
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${name} ${PROJECT_BINARY_DIR}/${alias})
  # install(FILES) copies a symbolic link as a link; this one is made at
  # configure time so the install step never depends on a build step.
  set(staged ${PROJECT_BINARY_DIR}/install-links/${alias})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
  file(CREATE_LINK ${name} ${staged} SYMBOLIC)
  install(FILES ${staged} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endfunction()

# A source for one system ends in _posix.cpp or _windows.cpp (a platform
# layer's implementations); ZEP_PLATFORM names this build's, and the other's
# are taken out of a list of sources.
if(WIN32)
  set(ZEP_PLATFORM windows)
else()
  set(ZEP_PLATFORM posix)
endif()
function(zep_keep_platform_sources list_name)
  set(kept ${${list_name}})
  foreach(platform posix windows)
    if(NOT platform STREQUAL ZEP_PLATFORM)
      list(FILTER kept EXCLUDE REGEX "_${platform}\\.cpp$")
    endif()
  endforeach()
  set(${list_name} ${kept} PARENT_SCOPE)
endfunction()
