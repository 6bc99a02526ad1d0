# SPDX-License-Identifier: MIT
# A big-endian 64-bit machine, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZEP_CROSS_TRIPLE s390x-linux-gnu)
set(ZEP_CROSS_RUNNER qemu-s390x -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
