// SPDX-License-Identifier: MIT
// Aligned memory on a POSIX system: posix_memalign's, which free releases.
#include "tests/support/aligned_memory.h"

#include <stdlib.h>

#include <cstdlib>

namespace zep::test {

void* alignedAllocate(std::size_t size, std::size_t alignment) {
  // posix_memalign takes no alignment below a pointer's.
  void* memory = nullptr;
  return ::posix_memalign(&memory, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) == 0 ? memory : nullptr;
}

void alignedFree(void* memory) { std::free(memory); }

}  // namespace zep::test
