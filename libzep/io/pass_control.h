// What every pass is given besides its data: whom to tell how far it has
// come, and the flag that asks it to stop. The flag is read between steps
// and once per block or chunk, never per byte; a pass that sees it raised
// stops with Fault::CANCELLED.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"

#include "format/results.h"

namespace zep {

// The coding pass's progress points of one stretch of work, as counts: point
// k lies bytesAt(k) input bytes in, where the archive is archiveBytesAt(k)
// long (the header and records, and every whole byte of the bit stream).
// An observer works out from them the figures it shows.
struct CodedPoints {
  std::int64_t firstBytes = 0;     // input bytes at point 0; the points are PROGRESS_INTERVAL apart
  std::int64_t directBytes = 0;    // the header's and the records' whole bytes
  std::uint64_t bitsBefore = 0;    // bits of the stream past directBytes before the stretch
  const std::uint64_t* pointBits = nullptr;  // the stretch's code bits up to each point
  std::size_t count = 0;

  std::int64_t bytesAt(std::size_t k) const { return firstBytes + static_cast<std::int64_t>(k) * PROGRESS_INTERVAL; }
  std::int64_t archiveBytesAt(std::size_t k) const {
    return directBytes + static_cast<std::int64_t>((bitsBefore + pointBits[k]) / 8);
  }
};

// Told how far a run has come, on the calling thread, at the moments a
// progress display may be redrawn (not for every byte). Every figure only
// grows.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // Compressing: input bytes counted so far (first read of the input).
  virtual void counted(std::int64_t bytesCounted) { (void)bytesCounted; }
  // Compressing: input bytes coded so far, and the archive's length up to
  // them (header, records and whole code bytes).
  virtual void coded(std::int64_t bytesCoded, std::int64_t archiveBytes) {
    (void)bytesCoded;
    (void)archiveBytes;
  }
  // Restoring or testing: bytes restored so far.
  virtual void restored(std::int64_t bytesRestored) { (void)bytesRestored; }
};

// The passes' observer: a ProgressObserver, and two moments more for the
// programs' screens: framePoint() comes after each block or chunk of work, where a
// screen that draws at its own rate may look at its clock, so that a pass
// never looks at a clock per progress figure; treeWritten() when the header
// and the tree records are in the archive and the codes are about to follow.
class PassObserver : public ProgressObserver {
 public:
  virtual void framePoint() {}
  virtual void treeWritten(std::int64_t archiveBytes) { (void)archiveBytes; }
  // The fast coding pass tells its points a stretch at a time; an observer
  // that does not look at them as a whole hears each one.
  virtual void codedPoints(const CodedPoints& points) {
    for (std::size_t k = 0; k < points.count; ++k) coded(points.bytesAt(k), points.archiveBytesAt(k));
  }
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
  void codedPoints(const CodedPoints& points) const {
    if (observer != nullptr) observer->codedPoints(points);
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
