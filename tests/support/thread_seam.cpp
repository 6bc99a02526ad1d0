// SPDX-License-Identifier: MIT
// The test programs' side of the pool's seam: the system's threads and
// cores unless a test limits them, and the sleeps counted.
#include "tests/support/thread_seam.h"

#include <atomic>
#include <cerrno>

#include "threads/thread_system.h"
#include "threads/worker_pool.h"

namespace zep {
namespace {

std::atomic<int> startsLeft{-1};
std::atomic<unsigned> coresOverride{0};
std::atomic<std::uint64_t> sleepsCounted{0};
std::atomic<std::uint64_t> lostWakeupsCounted{0};

bool startAllowed() {
  int left = startsLeft.load();
  while (left > 0 && !startsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

}  // namespace

unsigned usableCores() {
  if (const unsigned overridden = coresOverride.load(); overridden > 0) return overridden;
  return thread_system::coresOfTheSystem();
}

namespace thread_system {

int startThread(pthread_t* handle, const pthread_attr_t* attributes, void* (*enter)(void*), void* argument) {
  // EAGAIN: what the system says when a limit on processes refuses one.
  if (!startAllowed()) return EAGAIN;
  return ::pthread_create(handle, attributes, enter, argument);
}

void sawSleep() { sleepsCounted.fetch_add(1, std::memory_order_relaxed); }
void sawLostWakeup() { lostWakeupsCounted.fetch_add(1, std::memory_order_relaxed); }

}  // namespace thread_system

WakeupCounts wakeupCountsForTesting() { return WakeupCounts{sleepsCounted.load(), lostWakeupsCounted.load()}; }

void limitThreadStartsForTesting(int allowed) { startsLeft = allowed < 0 ? -1 : allowed; }

void overrideUsableCoresForTesting(unsigned cores) { coresOverride = cores; }

}  // namespace zep
