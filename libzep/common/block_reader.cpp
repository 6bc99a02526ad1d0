// SPDX-License-Identifier: MIT
// Loading and rewinding the input block.
#include "common/block_reader.h"

#include <algorithm>

namespace zep {

void InputBlockReader::loadInputBlock() {
  // Once set, cancelled_ stays set even through rewindInput, so every later load gives filler
  // without reading the source.
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) cancelled_ = true;
  const std::size_t got = cancelled_ ? 0 : source_->readSome(inputBlock.data(), inputBlock.size());
  // After a read of 3 bytes, indexes 3 and up are zeroed, and taking index 3 sets takenPastEnd_.
  std::fill(inputBlock.begin() + static_cast<std::ptrdiff_t>(got), inputBlock.end(), std::uint8_t{0});
  realInBlock_ = static_cast<int>(got);
  inputPos = 0;
  inputEnd = INPUT_BLOCK_SIZE;
  ++blocksLoaded_;
}

// blocksLoaded_ is not reset, so it counts loads across rewinds.
void InputBlockReader::rewindInput() {
  source_->rewind();
  inputPos = 0;
  inputEnd = 1;
  realInBlock_ = 0;
  takenPastEnd_ = false;
}

Result InputBlockReader::status() const {
  // A source failure is reported ahead of a cancel when both happened.
  if (source_->error() != 0) return ioFailure(source_->error());
  if (cancelled_) return Result{Fault::CANCELLED, 0};
  return {};
}

}  // namespace zep
