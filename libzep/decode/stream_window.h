// SPDX-License-Identifier: MIT
// The archive's stream in memory, a window at a time: the bytes from some
// stream byte on, read from a byte source up to the window's capacity, and
// STREAM_PAD_BYTES of zeros after the real ones, so that the decode loop
// (decode_loop.h) can run over it as a StreamSpan. The windowed restore
// moves one window along the stream; the chunked decoding reads each round
// into one of two, the second going on from the first; the push-model
// restore appends what its caller hands in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bit_stream.h"
#include "format/stream_end.h"
#include "common/file.h"

namespace zep {

class StreamWindow {
 public:
  explicit StreamWindow(std::size_t capacity);

  // The stream byte bytes()[0] holds, and the real bytes held from there on.
  std::uint64_t baseByte() const { return base_; }
  std::size_t realBytes() const { return real_; }
  std::uint64_t endByte() const { return base_ + real_; }
  const std::uint8_t* bytes() const { return bytes_.get(); }
  std::size_t capacity() const { return capacity_; }
  // The window's real bits, bit 0 the top bit of stream byte baseByte().
  StreamSpan span() const { return StreamSpan{bytes_.get(), static_cast<std::uint64_t>(real_) * 8}; }

  // Starts the window at stream byte `first`, holding what `from` (this
  // window or another one) holds from there to its end; `first` lies in
  // from.baseByte() .. from.endByte().
  void startAt(std::uint64_t first, const StreamWindow& from);
  // Appends bytes that follow the real ones, at most up to the capacity.
  void append(const std::uint8_t* data, std::size_t size);
  // Empty again, at stream byte 0.
  void clear();
  // The last real byte given back, as if it had never been appended.
  void dropLastByte();
  // Reads from `source` until the window is full; false when the source
  // ran out first (its end, or a failure: source.error() tells).
  bool fill(ByteSource& source);

  // The real bytes held from stream byte `first` on (none when it lies
  // outside them), appended to `out`.
  void appendBytesFrom(std::uint64_t first, std::vector<std::uint8_t>& out) const;

 private:
  void pad();

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_;
  std::uint64_t base_ = 0;
  std::size_t real_ = 0;
};

// Sets end.bytes once end.endBit is set, for a decoding that read the
// stream bytes before `readUpTo` from `source` (`sourceEnded`: and found its
// end there). Codes that end on the last bit read leave the archive's last
// byte in the source: it is taken from there, so that what follows the
// archive starts after it, or found missing at the end of the stream. A
// failed read stays in source.error().
void takeArchiveEnd(StreamEnd& end, std::uint64_t readUpTo, bool sourceEnded, ByteSource& source);

}  // namespace zep
