// SPDX-License-Identifier: MIT
// The bit-by-bit coders' output block: bytes are stored in a block of 5000
// and the block goes to the sink whenever it is full, and once more at the
// end. A failed write stays in the sink (ByteSink::error) for the pass to
// look at.
#pragma once

#include <array>
#include <cstdint>

#include "common/file.h"

namespace zep::test {

inline constexpr int OUTPUT_BLOCK_SIZE = 5000;

class OutputBlockWriter {
 public:
  explicit OutputBlockWriter(ByteSink& sink) : sink_(&sink) {}

  void putOutputByte(std::uint8_t value) {
    outputBlock[static_cast<std::size_t>(outputPos)] = value;
    if (++outputPos == OUTPUT_BLOCK_SIZE) writeBlock();
  }
  // Writes the bytes stored since the last block write.
  void finishOutput();

  // Bytes handed to the sink so far (whole blocks and the finish).
  std::int64_t bytesWritten() const { return bytesWritten_; }
  int error() const { return sink_->error(); }

  std::array<std::uint8_t, OUTPUT_BLOCK_SIZE> outputBlock{};
  // Bytes stored since the last block write: part of the output, not yet in the file.
  std::int16_t outputPos = 0;

 private:
  void writeBlock();

  ByteSink* sink_;
  std::int64_t bytesWritten_ = 0;
};

}  // namespace zep::test
