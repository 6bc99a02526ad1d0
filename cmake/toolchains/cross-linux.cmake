# SPDX-License-Identifier: MIT
# The common part of the Linux cross builds: Debian's cross compiler for
# ZEP_CROSS_TRIPLE, its libraries under /usr/<triple>, GoogleTest built from
# Debian's sources for the target (the installed one is the build machine's),
# and the programs and tests run through ZEP_CROSS_RUNNER, so that CTest and
# the test discovery start them on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZEP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZEP_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZEP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${ZEP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEP_CROSS_RUNNER})
set(ZEP_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
# Only the library's tests and the known archives: the programs' screen,
# package, install and Python tests need the build machine's own tools.
set(ZEP_TESTS_LIBRARY_ONLY ON CACHE BOOL "Build the library's tests and the known-archive checks only")
set(ZEP_PYTHON OFF CACHE BOOL "Build the Python module zep")
