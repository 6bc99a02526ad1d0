// Writing the output block.
#include "shared/blockio/block_writer.h"

#include "shared/console/break_key.h"

namespace zep {

// Sends the output block to the sink, whole when full and up to outputPos at the end. Resetting
// outputPos makes a second finishOutput() harmless.
void OutputBlockWriter::writeBlock() {
  checkBreak();
  sink_->writeAll(outputBlock.data(), OUTPUT_BLOCK_SIZE);
  bytesWritten_ += OUTPUT_BLOCK_SIZE;
  outputPos = 0;
}

void OutputBlockWriter::finishOutput() {
  if (outputPos == 0) return;
  sink_->writeAll(outputBlock.data(), static_cast<std::size_t>(outputPos));
  bytesWritten_ += outputPos;
  outputPos = 0;
}

}  // namespace zep
