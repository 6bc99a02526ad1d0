// SPDX-License-Identifier: MIT
// What every pass is given besides its data: whom to tell how far it has
// come (the observer of common/progress.h) and the flag that asks it to stop;
// and how the calls that run passes hand back what no pass returns. The flag
// is read between steps and once per block or chunk, never per byte; a pass
// that sees it raised stops with Fault::CANCELLED.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/results.h"
#include "common/progress.h"

namespace zep {

struct PassControl {
  PassObserver* observer = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  int threads = 0;  // at most this many workers; 0: as many as there are cores

  bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
  void counted(std::int64_t bytes) const {
    if (observer != nullptr) observer->counted(bytes);
  }
  void coded(std::int64_t bytes, std::int64_t archiveBytes) const {
    if (observer != nullptr) observer->coded(bytes, archiveBytes);
  }
  void restored(std::int64_t bytes) const {
    if (observer != nullptr) observer->restored(bytes);
  }
  void codedPoints(const CodedPoints& points) const {
    if (observer != nullptr) observer->codedPoints(points);
  }
  void codesBegin(std::int64_t archiveBytes) const {
    if (observer != nullptr) observer->codesBegin(archiveBytes);
  }
  void pieceDone() const {
    if (observer != nullptr) observer->pieceDone();
  }
};

inline constexpr Result CANCELLED_RESULT{Fault::CANCELLED, 0};

// Memory that runs out ends a call with NO_MEMORY, on whichever of its
// threads it ran out (the helpers hand what they threw to the calling
// thread), after everything the call had taken is given back: its threads
// are joined and its buffers freed on the way out. A thread the system
// refuses is done without; only a system resource the run cannot do
// without ends it this way too. The public calls and the stages of
// stages/stages.h are passes run through this.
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

}  // namespace zep
