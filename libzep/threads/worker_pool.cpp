// SPDX-License-Identifier: MIT
// The pool's threads and its jobs, the core count and the thread count of a
// pass, the failures carried from helpers, and the test limit on thread
// starts.
#include "threads/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "threads/platform_cores.h"

namespace zep {
namespace {

std::atomic<int> startsLeft{-1};
std::atomic<unsigned> coresOverride{0};

bool startAllowed() {
  int left = startsLeft.load();
  while (left > 0 && !startsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

}  // namespace

unsigned usableCores() {
  if (const unsigned overridden = coresOverride.load(); overridden > 0) return overridden;
  // The machine's count is read from a file of the system and is taken
  // once; the affinity, which a process or its parent may narrow at any
  // time, is asked for on every call.
  static const unsigned machineCores = std::max(1u, platform::machineCores());
  const unsigned allowed = platform::affinityCores();
  return allowed > 0 ? std::min(machineCores, allowed) : machineCores;
}

int threadsForPass(int allowed, int preferred) {
  int count = preferred;
  if (const char* wanted = std::getenv("ZEP_THREADS"); wanted != nullptr && *wanted != '\0') {
    char* end = nullptr;
    const long asked = std::strtol(wanted, &end, 10);
    if (*end == '\0' && asked >= 1) count = static_cast<int>(std::min<long>(asked, usableCores()));
  }
  if (allowed > 0) count = std::min(count, allowed);
  return std::clamp(count, 1, static_cast<int>(usableCores()));
}

namespace {

std::atomic<std::uint64_t> sleepsCounted{0};
std::atomic<std::uint64_t> lostWakeupsCounted{0};

}  // namespace

void Wakeup::countSleep() { sleepsCounted.fetch_add(1, std::memory_order_relaxed); }

void Wakeup::countLostWakeup() { lostWakeupsCounted.fetch_add(1, std::memory_order_relaxed); }

WakeupCounts wakeupCountsForTesting() { return WakeupCounts{sleepsCounted.load(), lostWakeupsCounted.load()}; }

void limitThreadStartsForTesting(int allowed) { startsLeft = allowed < 0 ? -1 : allowed; }

void overrideUsableCoresForTesting(unsigned cores) { coresOverride = cores; }

void HelperFailure::keep(std::exception_ptr thrown) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (first_ == nullptr) first_ = std::move(thrown);
  failed_.store(true, std::memory_order_release);
}

void HelperFailure::rethrow() {
  if (!failed()) return;
  std::exception_ptr thrown;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thrown = first_;
  }
  std::rethrow_exception(thrown);
}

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
  const int wanted = std::clamp(helpers, 0, static_cast<int>(usableCores()) - 1);
  try {
    threads_.reserve(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return;
  }
  pthread_attr_t attributes;
  if (wanted == 0 || ::pthread_attr_init(&attributes) != 0) return;
  ::pthread_attr_setstacksize(&attributes, STACK_BYTES);
  for (int number = 1; number <= wanted && startAllowed(); ++number) {
    auto thread = std::unique_ptr<Thread>(new (std::nothrow) Thread{this, number, {}});
    if (thread == nullptr || ::pthread_create(&thread->handle, &attributes, &Thread::enter, thread.get()) != 0) break;
    threads_.push_back(std::move(thread));
  }
  ::pthread_attr_destroy(&attributes);
}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [&] { return running_ == 0; });
    closing_ = true;
  }
  jobGiven_.notify_all();
  for (const std::unique_ptr<Thread>& thread : threads_) ::pthread_join(thread->handle, nullptr);
}

void WorkerPool::serve(int thread) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobGiven_.wait(lock, [&] { return closing_ || given_ != seen; });
    if (closing_) return;
    seen = given_;
    const Job* job = &job_;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      (*job)(thread);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    if (thrown != nullptr && thrown_ == nullptr) thrown_ = std::move(thrown);
    if (--running_ == 0) jobDone_.notify_all();
  }
}

void WorkerPool::launch(Job job) {
  if (threads_.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    running_ = helpers();
    ++given_;
  }
  jobGiven_.notify_all();
}

void WorkerPool::wait() {
  std::exception_ptr thrown;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [&] { return running_ == 0; });
    thrown = std::exchange(thrown_, nullptr);
  }
  if (thrown != nullptr) std::rethrow_exception(thrown);
}

void WorkerPool::run(const Job& job) {
  launch(job);
  HelperFailure own;
  own.capture([&] { job(0); });
  wait();
  own.rethrow();
}

}  // namespace zep
