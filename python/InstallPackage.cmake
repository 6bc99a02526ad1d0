# SPDX-License-Identifier: MIT
# The install steps of the package zep, included by the install script
# (python/CMakeLists.txt) with the settings it was configured with:
#
#   where    sets zep_python_dir, the package's directory relative to the
#            prefix of this install, and says where that is and whether the
#            interpreter looks there;
#   runpath  points the installed module's RUNPATH at the prefix's library
#            where it lies elsewhere than for the configured prefix.
#
# The prefix is the install's own (CMAKE_INSTALL_PREFIX of the install
# script), DESTDIR put before it only where files are written.
if(ZEP_PYTHON_INSTALL_STEP STREQUAL "where")
  if(ZEP_PYTHON_DIR)
    set(directory ${ZEP_PYTHON_DIR})
    if(NOT IS_ABSOLUTE ${directory})
      set(directory ${CMAKE_INSTALL_PREFIX}/${directory})
    endif()
    set(searched "set by ZEP_PYTHON_DIR")
  else()
    execute_process(COMMAND ${ZEP_PYTHON} ${ZEP_PYTHON_INSTALL_DIR_SCRIPT} ${CMAKE_INSTALL_PREFIX}
      OUTPUT_VARIABLE answer RESULT_VARIABLE asked OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT asked EQUAL 0 OR NOT answer MATCHES "^([^\n]+)\n(searched|not searched)$")
      message(FATAL_ERROR "${ZEP_PYTHON} cannot say where its packages go under ${CMAKE_INSTALL_PREFIX}: ${answer}")
    endif()
    set(directory ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 STREQUAL "searched")
      set(searched "where ${ZEP_PYTHON} looks")
    else()
      set(searched "where ${ZEP_PYTHON} does not look by itself: PYTHONPATH=${directory}")
    endif()
  endif()
  cmake_path(NORMAL_PATH directory)
  cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX ${directory} NORMALIZE under_prefix)
  if(NOT under_prefix)
    message(FATAL_ERROR "The Python package's directory ${directory} is not under the prefix ${CMAKE_INSTALL_PREFIX}")
  endif()
  file(RELATIVE_PATH zep_python_dir ${CMAKE_INSTALL_PREFIX} ${directory})
  message(STATUS "Python package zep: ${directory}/zep (${searched})")
elseif(ZEP_PYTHON_INSTALL_STEP STREQUAL "runpath")
  file(RELATIVE_PATH to_library ${CMAKE_INSTALL_PREFIX}/${zep_python_dir}/zep ${CMAKE_INSTALL_PREFIX}/${ZEP_LIBDIR})
  set(runpath "$ORIGIN/${to_library}")
  if(NOT runpath STREQUAL ZEP_PYTHON_CONFIGURED_RUNPATH)
    # Written in place, where the configured path was: a longer one does not
    # fit.
    string(LENGTH "${runpath}" length)
    string(LENGTH "${ZEP_PYTHON_CONFIGURED_RUNPATH}" room)
    if(length GREATER room)
      message(FATAL_ERROR "The Python package's directory ${CMAKE_INSTALL_PREFIX}/${zep_python_dir} lies deeper "
        "below the prefix than the one the build was configured for, and its module's way to the library "
        "(${runpath}) does not fit where the configured one (${ZEP_PYTHON_CONFIGURED_RUNPATH}) was: configure with "
        "-DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}, or choose the directory with -DZEP_PYTHON_DIR=...")
    endif()
    file(RPATH_SET FILE $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${zep_python_dir}/zep/${ZEP_PYTHON_MODULE}
      NEW_RPATH ${runpath})
  endif()
else()
  message(FATAL_ERROR "InstallPackage.cmake: no step ${ZEP_PYTHON_INSTALL_STEP}")
endif()
