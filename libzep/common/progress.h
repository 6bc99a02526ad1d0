// SPDX-License-Identifier: MIT
// How a pass tells how far it has come: the progress points of the coding
// pass and the observers that hear them, on the calling thread. Named by the
// stage facade too, so this header includes nothing of libzep's but its
// neighbour results.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results.h"

namespace zep {

// Input bytes between two progress figures, in both coders.
inline constexpr int PROGRESS_INTERVAL = 1024;
// The input block of the plain reader (common/block_reader.h), in bytes.
inline constexpr int INPUT_BLOCK_SIZE = 10000;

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

// The ProgressObserver above, told two moments more, on the calling
// thread like every figure: pieceDone() after each block or chunk of work,
// so that an observer with a pace of its own may look at its clock there and
// a pass never looks at one per figure; codesBegin() when the header and the
// tree records are in the archive (`archiveBytes` long) and the codes follow.
class PassObserver : public ProgressObserver {
 public:
  virtual void pieceDone() {}
  virtual void codesBegin(std::int64_t archiveBytes) { (void)archiveBytes; }
  // The coding pass tells its points a stretch at a time; an observer
  // that does not look at them as a whole hears each one.
  virtual void codedPoints(const CodedPoints& points) {
    for (std::size_t k = 0; k < points.count; ++k) coded(points.bytesAt(k), points.archiveBytesAt(k));
  }
};

}  // namespace zep
