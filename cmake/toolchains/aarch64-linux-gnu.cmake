# SPDX-License-Identifier: MIT
# A little-endian 64-bit machine of another instruction set, run under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZEP_CROSS_TRIPLE aarch64-linux-gnu)
set(ZEP_CROSS_RUNNER qemu-aarch64 -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
