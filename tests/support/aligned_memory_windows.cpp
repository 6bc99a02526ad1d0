// SPDX-License-Identifier: MIT
// Aligned memory on Windows: the C runtime's _aligned_malloc, which only
// _aligned_free releases.
#include "tests/support/aligned_memory.h"

#include <malloc.h>

namespace zep::test {

void* alignedAllocate(std::size_t size, std::size_t alignment) { return ::_aligned_malloc(size, alignment); }

void alignedFree(void* memory) { ::_aligned_free(memory); }

}  // namespace zep::test
