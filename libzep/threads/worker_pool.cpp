// SPDX-License-Identifier: MIT
// The pool's threads and its jobs, and the thread count of a pass. What it
// asks of the system goes through thread_system.h.
#include "threads/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "threads/thread_system.h"

namespace zep {

int threadsForPass(int allowed, int preferred) {
  int count = preferred;
  if (const char* wanted = std::getenv("ZEP_THREADS"); wanted != nullptr && *wanted != '\0') {
    char* end = nullptr;
    const long asked = std::strtol(wanted, &end, 10);
    // Text with anything after the digits, or a number below 1, leaves `preferred` in force. The
    // minimum is taken as a long, before the narrowing to int: on 8 cores, 100 gives 8.
    if (*end == '\0' && asked >= 1) count = static_cast<int>(std::min<long>(asked, usableCores()));
  }
  if (allowed > 0) count = std::min(count, allowed);
  return std::clamp(count, 1, static_cast<int>(usableCores()));
}

void Wakeup::countSleep() { thread_system::sawSleep(); }

void Wakeup::countLostWakeup() { thread_system::sawLostWakeup(); }

// One helper: what it runs is the pool's serve(number).
struct WorkerPool::Thread {
  WorkerPool* pool = nullptr;
  int number = 0;
  pthread_t handle{};

  static void* enter(void* self) {
    auto* thread = static_cast<Thread*>(self);
    thread->pool->serve(thread->number);
    return nullptr;
  }
};

WorkerPool::WorkerPool(int helpers) {
  // usableCores() is at least 1, so the upper bound never falls below 0; on 8 cores a request for
  // 20 gives 7.
  const int wanted = std::clamp(helpers, 0, static_cast<int>(usableCores()) - 1);
  try {
    // Reserved up front, so that push_back cannot throw once a thread is running on its Thread.
    threads_.reserve(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return;
  }
  pthread_attr_t attributes;
  if (wanted == 0 || ::pthread_attr_init(&attributes) != 0) return;
  ::pthread_attr_setstacksize(&attributes, STACK_BYTES);
  for (int number = 1; number <= wanted; ++number) {
    auto thread = std::unique_ptr<Thread>(new (std::nothrow) Thread{this, number, {}});
    if (thread == nullptr || thread_system::startThread(&thread->handle, &attributes, &Thread::enter, thread.get()) != 0) {
      // Stopping at the first refusal keeps the numbers 1 to helpers() without a gap.
      break;
    }
    threads_.push_back(std::move(thread));
  }
  ::pthread_attr_destroy(&attributes);
}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // serve() looks at closing_ before a new job, so closing earlier could make a helper skip its
    // share.
    jobDone_.wait(lock, [&] { return running_ == 0; });
    closing_ = true;
  }
  jobGiven_.notify_all();
  for (const std::unique_ptr<Thread>& thread : threads_) ::pthread_join(thread->handle, nullptr);
}

void WorkerPool::serve(int thread) {
  // Equal to given_ before any launch, so a helper that starts late still finds the first job.
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobGiven_.wait(lock, [&] { return closing_ || given_ != seen; });
    if (closing_) return;
    seen = given_;
    // Read without the lock from here on: job_ must stay unchanged until running_ is back to 0.
    const Job* job = &job_;
    lock.unlock();
    (*job)(thread);
    lock.lock();
    if (--running_ == 0) jobDone_.notify_all();
  }
}

void WorkerPool::launch(Job job) {
  if (threads_.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    // Set under the same lock as given_, so no helper can count itself out before the count is
    // there.
    running_ = helpers();
    ++given_;
  }
  jobGiven_.notify_all();
}

void WorkerPool::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  jobDone_.wait(lock, [&] { return running_ == 0; });
}

void WorkerPool::run(const Job& job) {
  launch(job);
  job(0);
  wait();
}

}  // namespace zep
