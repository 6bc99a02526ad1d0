// What every pass is given besides its data: whom to tell how far it has
// come, and the flag that asks it to stop. The flag is read between steps
// and once per block or chunk, never per byte; a pass that sees it raised
// stops with Fault::CANCELLED.
#pragma once

#include <atomic>
#include <cstdint>

#include "zep/zep.h"

namespace zep {

// The library's ProgressObserver, and two moments more for the programs'
// screens: framePoint() comes after each block or chunk of work, where a
// screen that draws at its own rate may look at its clock, so that a pass
// never looks at a clock per progress figure; treeWritten() when the header
// and the tree records are in the archive and the codes are about to follow.
class PassObserver : public ProgressObserver {
 public:
  virtual void framePoint() {}
  virtual void treeWritten(std::int64_t archiveBytes) { (void)archiveBytes; }
};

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
  void treeWritten(std::int64_t archiveBytes) const {
    if (observer != nullptr) observer->treeWritten(archiveBytes);
  }
  void framePoint() const {
    if (observer != nullptr) observer->framePoint();
  }
};

inline constexpr Result CANCELLED_RESULT{Fault::CANCELLED, 0};

}  // namespace zep
