// SPDX-License-Identifier: MIT
// Memory of a given alignment for a test's own operator new, and its
// release: one implementation per system (aligned_memory_posix.cpp,
// _windows.cpp, chosen by the build), since Windows' C runtime gives it
// back through a call of its own rather than free.
#pragma once

#include <cstddef>

namespace zep::test {

// nullptr when there is no such memory; `alignment` is a power of two.
void* alignedAllocate(std::size_t size, std::size_t alignment);
void alignedFree(void* memory);

}  // namespace zep::test
