# SPDX-License-Identifier: MIT
# A 32-bit machine: size_t and long of 32 bits. An x86-64 kernel runs its
# programs natively, through the cross libraries' own dynamic loader.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEP_CROSS_TRIPLE i686-linux-gnu)
set(ZEP_CROSS_RUNNER /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
