// SPDX-License-Identifier: MIT
// The affinity's cores on a POSIX system.
#include "threads/platform_cores.h"

#include <sched.h>

#include <thread>

namespace zep::platform {

// glibc reads /sys/devices/system/cpu/online for it.
unsigned machineCores() { return std::thread::hardware_concurrency(); }

unsigned affinityCores() {
#if defined(__EMSCRIPTEN__)  // WebAssembly has no affinity: its one thread is the count
  return 0;
#else
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? static_cast<unsigned>(count) : 1u;
#endif
}

}  // namespace zep::platform
