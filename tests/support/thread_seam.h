// SPDX-License-Identifier: MIT
// The worker pool's seam as the tests have it (libzep/threads/
// thread_system.h): refused thread starts, a pretended core count and the
// sleeps counted, set from the tests. Every test program links it in place of the
// library's own (tests/CMakeLists.txt), so the library itself keeps none of
// these switches.
#pragma once

#include <cstdint>

namespace zep {

// From now on only `allowed` more thread starts succeed, as if the system
// refused the rest; a negative count lifts the limit.
void limitThreadStartsForTesting(int allowed);

// usableCores() gives `cores` from now on, whatever the process's affinity,
// so that the threaded paths run on a machine (or under a CPU mask) of one
// core too; 0 goes back to the count the system gives.
void overrideUsableCoresForTesting(unsigned cores);

// The sleeps in Wakeup::waitUntil since the process began, and the looks of
// theirs that found what they waited for there while nobody had woken them:
// a wake-up lost.
struct WakeupCounts {
  std::uint64_t sleeps = 0;
  std::uint64_t lostWakeups = 0;
};
WakeupCounts wakeupCountsForTesting();

}  // namespace zep
