# SPDX-License-Identifier: MIT
# 64-bit Windows, with Debian's mingw-w64 compilers (the POSIX threads
# variant, whose C++ runtime has std::thread), its tests run under wine.
# GoogleTest is built from Debian's sources for the target, as in the Linux
# cross builds (cross-linux.cmake). wine keeps its Windows installation in
# the build folder (WINEPREFIX, set by the test preset), so that a run
# needs no home directory, display or terminal of its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEP_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEP_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEP_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEP_CROSS_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZEP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(ZEP_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
set(ZEP_TESTS_LIBRARY_ONLY ON CACHE BOOL "Build the library's tests and the known-archive checks only")
set(ZEP_PYTHON OFF CACHE BOOL "Build the Python module zep")
