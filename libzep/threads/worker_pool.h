// SPDX-License-Identifier: MIT
// The one way libzep and zep run work on more than one thread: a pool of
// helper threads that wait for a job, run it, and wait for the next; and the
// sleep the passes' threads wait in for one another's work. The
// counting and coding passes, the chunk decoding and the restore's writes
// run their jobs on one; zep runs its files on one.
//
// Threads only make the work quicker: a run never depends on getting one.
// When the system refuses a thread (a limit on processes, no room for its
// stack) the pool simply has fewer helpers, none at all in the end, and the
// calling thread's share of a job is then all of it; no pool ever has more
// helpers than the process has cores besides the calling one (usableCores()
// counts them under the CPU affinity). A job throws nothing: its failures
// (memory that runs out included) go back to the calling thread as results,
// through whatever the job shares with it (the scheduler of ordered chunks,
// ordered_chunks.h, keeps the first one and ends the run with it).
//
// This header needs nothing but the standard library, so that zep, a
// program on the public API, can run its files on the same pool. The pool
// keeps no state outside its objects: what it asks of the system (cores,
// thread starts) goes through one seam, thread_system.h, which tests
// replace at link time rather than through switches kept in the library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zep {

class WorkerPool {
 public:
  // A job's share on one thread: 0 is the calling thread (run() only),
  // 1 to helpers() the helpers.
  using Job = std::function<void(int thread)>;

  // Each helper's stack. Their work needs little, and a fixed size keeps a
  // thread cheap where the default (the stack limit, often 8 MB) is not:
  // under a limit on address space the stacks of threads that ran stay
  // reserved for later ones.
  static constexpr std::size_t STACK_BYTES = 512 * 1024;

  // Starts up to `helpers` helper threads, never more than usableCores() - 1;
  // those the system refuses are done without.
  explicit WorkerPool(int helpers);
  // Waits for a job still running, then ends the helpers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int helpers() const { return static_cast<int>(threads_.size()); }

  // Starts job(1) ... job(helpers()) on the helpers and returns at once; the
  // job before must have been waited for. Nothing runs without helpers.
  void launch(Job job);
  // Returns once every helper's share of the launched job has returned (at
  // once when none is running); the pool is then ready for its next job.
  void wait();
  // launch(job), job(0) on the calling thread, wait(): every thread's share
  // has run on return.
  void run(const Job& job);

 private:
  struct Thread;
  void serve(int thread);

  std::mutex mutex_;
  std::condition_variable jobGiven_;
  std::condition_variable jobDone_;
  Job job_;
  // Counts the jobs given, for the helpers that wait for the next one.
  std::uint64_t given_ = 0;
  int running_ = 0;
  bool closing_ = false;
  std::vector<std::unique_ptr<Thread>> threads_;
};

// A sleep that only costs a system call when someone sleeps: a waker that
// finds no sleeper goes on. The state waited for lives in atomics that the
// waker stores before it wakes; the sleeper counts itself in before it looks
// at them for the last time, so that one of the two always sees the other.
//
// A sleeper also looks again by itself every LOOK_AGAIN: a cancel flag is
// raised by a signal handler, which can wake no one, and a wait given the
// flag ends within that time of its raising, whether or not anyone wakes
// it. A wake-up that never comes (a waker that forgot one) then costs that
// time and not the run; each such look that finds the state already there
// is told to the pool's seam (thread_system.h), where a test can count them.
class Wakeup {
 public:
  static constexpr std::chrono::milliseconds LOOK_AGAIN{50};

  template <typename Ready>
  void waitUntil(const Ready& ready, const std::atomic<bool>* cancel = nullptr) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
    if (ready() || cancelled()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    countSleep();
    while (!ready() && !cancelled()) {
      if (changed_.wait_for(lock, LOOK_AGAIN) == std::cv_status::timeout && ready()) countLostWakeup();
    }
    sleepers_.fetch_sub(1);
  }

  void wake() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

  // Wakes one sleeper, for sleepers that all wait for the same thing and
  // of whom one is enough.
  void wakeOne() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_one();
  }

 private:
  static void countSleep();
  static void countLostWakeup();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> sleepers_{0};
};

// The cores this process may run on: the machine's count, narrowed by the
// CPU affinity it was started with (taskset, a container's cpuset). At least
// 1; every thread count below is held to it (zep_usable_cores).
unsigned usableCores();

// How many threads a pass runs on, the calling one included: `preferred`
// (what pays for the pass), or instead the number the environment variable
// ZEP_THREADS holds when it is a positive one (to measure a pass at a given
// thread count); at most `allowed` when that is above 0 (the options' threads,
// PassControl::threads); never more than usableCores(), never less than 1.
int threadsForPass(int allowed, int preferred);

}  // namespace zep
