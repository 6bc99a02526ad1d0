// SPDX-License-Identifier: MIT
// Fewer CPUs on a POSIX system: the calling thread's affinity, which is the
// one the library asks for.
#include "tests/support/cpu_mask.h"

#include <sched.h>

namespace zep::test {

bool onCpus(int count, const std::function<void()>& body) {
  cpu_set_t original;
  CPU_ZERO(&original);
  if (::sched_getaffinity(0, sizeof original, &original) != 0) return false;
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &narrowed);
      ++taken;
    }
  }
  if (taken < count || ::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) return false;
  body();
  ::sched_setaffinity(0, sizeof original, &original);
  return true;
}

}  // namespace zep::test
