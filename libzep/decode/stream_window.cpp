// SPDX-License-Identifier: MIT
// Moving, topping up and padding a window of the stream.
#include "decode/stream_window.h"

#include <algorithm>
#include <cstring>

namespace zep {

StreamWindow::StreamWindow(std::size_t capacity)
    : bytes_(new std::uint8_t[capacity + STREAM_PAD_BYTES]), capacity_(capacity) {
  pad();
}

void StreamWindow::startAt(std::uint64_t first, const StreamWindow& from) {
  // `from` may be this window, so both values are worked out before base_ and real_ change, and
  // the move allows overlap: base_ 100, real_ 50, first 140 keeps 10 bytes from offset 40.
  const auto offset = static_cast<std::size_t>(first - from.base_);
  const std::size_t keep = from.real_ - offset;
  std::memmove(bytes_.get(), from.bytes_.get() + offset, keep);
  base_ = first;
  real_ = keep;
  pad();
}

void StreamWindow::append(const std::uint8_t* data, std::size_t size) {
  // Bytes beyond the capacity are dropped silently; realBytes() shows how many went in.
  const std::size_t taken = std::min(size, capacity_ - real_);
  if (taken != 0) std::memcpy(bytes_.get() + real_, data, taken);
  real_ += taken;
  pad();
}

void StreamWindow::clear() {
  base_ = 0;
  real_ = 0;
  pad();
}

void StreamWindow::dropLastByte() {
  // Needs a real byte to drop: real_ is unsigned and would wrap at 0.
  --real_;
  pad();
}

bool StreamWindow::fill(ByteSource& source) {
  bool more = true;
  // A full window returns true without asking the source, so true does not promise more bytes.
  while (real_ < capacity_) {
    const std::size_t got = source.readSome(bytes_.get() + real_, capacity_ - real_);
    if (got == 0) {
      more = false;
      break;
    }
    real_ += got;
  }
  pad();
  return more;
}

void StreamWindow::appendBytesFrom(std::uint64_t first, std::vector<std::uint8_t>& out) const {
  if (first < base_ || first >= endByte()) return;
  const std::uint8_t* from = bytes_.get() + (first - base_);
  const std::uint8_t* end = bytes_.get() + real_;
  out.insert(out.end(), from, end);
}

void takeArchiveEnd(StreamEnd& end, std::uint64_t readUpTo, bool sourceEnded, ByteSource& source) {
  end.bytes = streamBytesThrough(end.endBit);
  end.lacksLastByte = false;
  if (end.bytes <= readUpTo) return;
  std::uint8_t completion = 0;
  if (sourceEnded || source.readSome(&completion, 1) == 0) {
    end.bytes = readUpTo;
    // A failed read also gives 0 bytes, so only an error-free source counts as lacking the byte.
    end.lacksLastByte = source.error() == 0;
  }
}

// Must follow every change of real_, or stale bytes would stand where zeros are expected.
void StreamWindow::pad() { std::memset(bytes_.get() + real_, 0, STREAM_PAD_BYTES); }

}  // namespace zep
