// SPDX-License-Identifier: MIT
// Running a piece of a test on fewer CPUs than the process may use, so that
// what a count of cores decides can be seen on any machine.
#pragma once

#include <sched.h>

namespace zep::test {

// Runs `body` with the calling thread bound to the first `count` CPUs the
// process may use now; false (and `body` not run) when it may use fewer.
template <typename Body>
bool onCpus(int count, Body&& body) {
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
