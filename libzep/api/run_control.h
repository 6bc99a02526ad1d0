// SPDX-License-Identifier: MIT
// What a caller's options become for one call: the zep_options handle's
// fields, the progress callback heard through a PassObserver, and the
// guard that turns what a call threw (memory, a thread the system refused)
// into a fault code, with errno set for an I/O fault.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/results.h"
#include "common/file.h"
#include "common/pass_control.h"
#include "zep/zep.h"

// The handle behind zep_options; its layout is the library's alone.
struct zep_options {
  int threads = 0;
  zep_progress_fn progress = nullptr;
  void* user = nullptr;
  std::int64_t restoredLimit = 0;
  bool writeback = false;
  // The flag zep_options_cancel and a progress callback that asks to stop
  // raise, from any thread: the one thing a call changes. Its own, or that
  // of the options it shares the flag of (zep_options_share_cancel).
  std::atomic<bool> ownCancel{false};
  std::atomic<bool>* cancel = &ownCancel;
};
static_assert(std::atomic<bool>::is_always_lock_free, "zep_options_cancel may be called from a signal handler");

namespace zep {

// The options a NULL handle stands for.
const zep_options& defaultOptions();
inline const zep_options& optionsOr(const zep_options* options) {
  return options != nullptr ? *options : defaultOptions();
}

// The progress callback heard at the library's points only. The figures of
// a finished run are told once more at its end unless the last point already
// told them, so that a display always ends on the whole. A callback that
// returns nonzero raises the options' cancel flag.
class CallbackObserver final : public PassObserver {
 public:
  explicit CallbackObserver(const zep_options& options) : options_(options) {}
  void counted(std::int64_t bytes) override { tell(ZEP_PROGRESS_COUNTED, bytes, 0); }
  void coded(std::int64_t bytes, std::int64_t archiveBytes) override {
    lastCoded_ = bytes;
    tell(ZEP_PROGRESS_CODED, bytes, archiveBytes);
  }
  void restored(std::int64_t bytes) override {
    lastRestored_ = bytes;
    tell(ZEP_PROGRESS_RESTORED, bytes, 0);
  }
  void codingFinished(std::int64_t bytes, std::int64_t archiveBytes) {
    if (lastCoded_ != bytes) coded(bytes, archiveBytes);
  }
  void restoringFinished(std::int64_t bytes) {
    if (lastRestored_ != bytes) restored(bytes);
  }

 private:
  void tell(int stage, std::int64_t bytes, std::int64_t archiveBytes) {
    if (options_.progress == nullptr) return;
    if (options_.progress(options_.user, stage, bytes, archiveBytes) != 0) options_.cancel->store(true);
  }

  const zep_options& options_;
  std::int64_t lastCoded_ = -1;
  std::int64_t lastRestored_ = -1;
};

struct RunControl {
  explicit RunControl(const zep_options* given) : options(optionsOr(given)), observer(options) {
    pass.observer = options.progress != nullptr ? &observer : nullptr;
    pass.cancel = options.cancel;
    pass.threads = options.threads;
  }
  bool cancelled() const { return options.cancel->load(); }
  // A run that fails while the cancel flag is raised was stopped by it, even
  // where the stop showed first as something else (a read cut short).
  Result unlessCancelled(const Result& result) const {
    if (!result.ok() && cancelled()) return Result{Fault::CANCELLED, 0};
    return result;
  }

  const zep_options& options;
  // Told by the passes, which see the control as const.
  mutable CallbackObserver observer;
  PassControl pass;
};

// The one boundary where what the calling thread's std calls throw becomes
// a fault: the containers and std::function of a pass allocate on the
// calling thread and throw bad_alloc (or length_error) when memory runs
// out, and a std::mutex may throw system_error; nothing else in the library
// throws, and the helpers' failures come back as results. Memory that runs
// out ends a call with NO_MEMORY after everything the call had taken is
// given back: its threads are joined and its buffers freed on the way out.
// The public calls and the stages of stages/stages.h are run through this.
template <typename Call>
Result guarded(Call&& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return Result{Fault::NO_MEMORY, 0};
  } catch (const std::length_error&) {
    // A vector asked for more than any could hold.
    return Result{Fault::NO_MEMORY, 0};
  } catch (const std::system_error& failure) {
    // A resource the system refused: memory or a thread, unless it names
    // another failure of a system call.
    const std::error_condition condition = failure.code().default_error_condition();
    const int error = condition.value();
    if (condition.category() == std::generic_category() && error != ENOMEM && error != EAGAIN) {
      return Result{Fault::IO, error};
    }
    return Result{Fault::NO_MEMORY, 0};
  }
}

// A stage's result as the C calls return it: its fault's code, with errno
// set to the failed call's error for an I/O fault.
inline int faultCode(const Result& result) {
  if (result.fault == Fault::IO) errno = result.error;
  return static_cast<int>(result.fault);
}

// Runs `call` (returning an int code) as guarded() runs a pass, and lets
// nothing out of a C call: a caller's progress callback written in C++ may
// still throw through it, and that ends the call as running out of memory.
template <typename Call>
int guardedCode(Call&& call) noexcept {
  try {
    int code = ZEP_FAULT_NO_MEMORY;
    const Result result = guarded([&] {
      code = call();
      return Result{};
    });
    return result ? code : faultCode(result);
  } catch (...) {
    return ZEP_FAULT_NO_MEMORY;
  }
}

}  // namespace zep
