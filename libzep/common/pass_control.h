// SPDX-License-Identifier: MIT
// What every pass is given besides its data: whom to tell how far it has
// come (the observer of common/progress.h) and the flag that asks it to stop.
// The flag
// is read between steps and once per block or chunk, never per byte; a pass
// that sees it raised stops with Fault::CANCELLED.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

}  // namespace zep
