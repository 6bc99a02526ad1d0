// Threads that only make the work quicker: the worker pools of the counting
// and coding passes and the restore's writing thread. A run never depends on
// getting one. When the system refuses a thread (a limit on processes, no
// room for its stack) the caller is told so and does that work on its own
// thread, with the same result; and no more threads are ever asked for than
// the process has cores to run them on. What a helper's work throws (memory
// that runs out) is never let out of the helper, where it would end the
// process: its owner catches it there and throws it again on the calling
// thread, which ends the run as if it had thrown there itself.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "format/results.h"

namespace zep {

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

class HelperThread {
 public:
  // Each helper's stack. Their work needs little, and a fixed size keeps a
  // thread cheap where the default (the stack limit, often 8 MB) is not:
  // under a limit on address space the stacks of threads that ran stay
  // reserved for later ones.
  static constexpr std::size_t STACK_BYTES = 512 * 1024;

  HelperThread() = default;
  // Waits for the thread, if one was started.
  ~HelperThread() { join(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs `body` on a new thread; false when no thread could be had, and
  // then nothing runs.
  bool start(std::function<void()> body);
  bool started() const { return started_; }
  void join();

 private:
  static void* enter(void* body);

  pthread_t thread_{};
  bool started_ = false;
  std::unique_ptr<std::function<void()>> body_;
};

// The first exception thrown by work on the helpers of one owner, kept until
// the calling thread throws it again. Once failed() is true the owner stops
// waiting for the work that failed.
class HelperFailure {
 public:
  // Runs `work`; false when it threw, and the exception is then kept (the
  // first one only).
  template <typename Work>
  bool capture(Work&& work) noexcept {
    try {
      work();
      return true;
    } catch (...) {
      keep(std::current_exception());
      return false;
    }
  }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // On the calling thread: throws the kept exception, if there is one.
  void rethrow();

 private:
  void keep(std::exception_ptr thrown) noexcept;

  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};

// For tests: from now on only `allowed` more thread starts succeed, as if the
// system refused the rest; a negative count lifts the limit.
void limitThreadStartsForTesting(int allowed);

}  // namespace zep
