// SPDX-License-Identifier: MIT
// What the worker pool asks of the system: how many cores it may use, a
// thread started, and the sleeps of its Wakeups told to whoever watches
// them. These live in one object file of their own (thread_system.cpp), the
// pool's one seam: a test links its own definitions in their place (an
// object linked in directly wins over the library's), to refuse thread starts,
// pretend to a core count or count sleeps, and the library keeps no state
// for it.
#pragma once

#include <pthread.h>

#include <algorithm>

#include "threads/platform_cores.h"

namespace zep::thread_system {

// The machine's cores narrowed by the affinity, at least 1: what the
// system's own usableCores() gives. The machine's count is read from a file of
// the system and taken once; the affinity, which a process or its parent may
// narrow at any time, is asked for on every call.
inline unsigned coresOfTheSystem() {
  static const unsigned machineCores = std::max(1u, platform::machineCores());
  const unsigned allowed = platform::affinityCores();
  return allowed > 0 ? std::min(machineCores, allowed) : machineCores;
}

// pthread_create's result: 0 when the thread runs.
int startThread(pthread_t* handle, const pthread_attr_t* attributes, void* (*enter)(void*), void* argument);

// A Wakeup's sleeper went to sleep; one of its own looks found what it
// waited for there while no one had woken it (a wake-up lost).
void sawSleep();
void sawLostWakeup();

}  // namespace zep::thread_system
