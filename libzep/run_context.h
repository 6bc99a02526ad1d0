// What one call of the public API carries through the passes, and the edge
// where the passes' way of ending early (a thrown RunStop) becomes a Result.
#pragma once

#include <atomic>
#include <new>
#include <system_error>

#include "libzep/internals.h"

namespace zep {

class RunContext {
 public:
  explicit RunContext(const RunOptions& options) : options_(options) {}

  ProgressObserver* observer() const { return options_.observer; }
  int threads() const { return options_.threads; }

  // Between steps and pieces of work: a raised cancel flag stops the run as
  // the break key stops zep-up and zep-down.
  void checkCancel() const {
    if (options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed)) {
      throw RunStop{StopKind::Break, "*Break*", 0};
    }
  }

  // A failed system call on one of the caller's descriptors. Its errno is
  // kept, so that the Result names it rather than the message's first errno.
  [[noreturn]] void failWithErrno(int error) {
    lastErrno_.store(error, std::memory_order_relaxed);
    stopWithErrno(error);
  }
  int lastErrno() const { return lastErrno_.load(std::memory_order_relaxed); }

 private:
  const RunOptions& options_;
  // Written by whichever thread made the call (the restore's writer thread
  // too); read after the stop has reached the calling thread.
  std::atomic<int> lastErrno_{0};
};

// The Result of a run the passes ended with `stop`. `recordedErrno` is the
// errno of the caller's descriptor that failed, or 0.
Result resultOfStop(const RunStop& stop, int recordedErrno);

// Runs `body` (which returns a Result) and turns every way the passes end
// early into the matching Result.
template <typename Body>
Result guarded(RunContext& context, Body&& body) {
  try {
    return body();
  } catch (const RunStop& stop) {
    return resultOfStop(stop, context.lastErrno());
  } catch (const std::bad_alloc&) {
    return Result{Fault::IO, ENOMEM};
  } catch (const std::system_error& failure) {
    // No thread to be had, or a lock that failed: the system's errno.
    return Result{Fault::IO, failure.code().value()};
  }
}

}  // namespace zep
