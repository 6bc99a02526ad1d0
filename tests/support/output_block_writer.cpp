// SPDX-License-Identifier: MIT
// Writing the output block.
#include "tests/support/output_block_writer.h"

namespace zep::test {

void OutputBlockWriter::writeBlock() {
  // putOutputByte calls this as soon as outputPos reaches 5000, so the whole block is filled.
  sink_->writeAll(outputBlock.data(), OUTPUT_BLOCK_SIZE);
  bytesWritten_ += OUTPUT_BLOCK_SIZE;
  outputPos = 0;
}

void OutputBlockWriter::finishOutput() {
  // After exactly 10000 bytes nothing is left over; after 12000, 2000 bytes are.
  if (outputPos == 0) return;
  sink_->writeAll(outputBlock.data(), static_cast<std::size_t>(outputPos));
  bytesWritten_ += outputPos;
  outputPos = 0;
}

}  // namespace zep::test
