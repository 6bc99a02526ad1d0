// SPDX-License-Identifier: MIT
// The pool's seam as a run has it: the system's cores, its threads, and no
// one who watches the sleeps.
#include "threads/thread_system.h"

#include "threads/worker_pool.h"

namespace zep {

unsigned usableCores() { return thread_system::coresOfTheSystem(); }

namespace thread_system {

int startThread(pthread_t* handle, const pthread_attr_t* attributes, void* (*enter)(void*), void* argument) {
  return ::pthread_create(handle, attributes, enter, argument);
}

void sawSleep() {}
void sawLostWakeup() {}

}  // namespace thread_system
}  // namespace zep
