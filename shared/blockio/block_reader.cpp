// Loading and rewinding the input block.
#include "shared/blockio/block_reader.h"

#include <algorithm>

#include "shared/console/break_key.h"

namespace zep {

// Refills the input block from the source. After a short read the tail is zeroed and inputEnd
// still spans the whole block, so only realInBlock_ tells data from padding; 0 means nothing was
// left.
int InputBlockReader::loadInputBlock() {
  checkBreak();
  const std::size_t got = source_->readSome(inputBlock.data(), inputBlock.size());
  std::fill(inputBlock.begin() + static_cast<std::ptrdiff_t>(got), inputBlock.end(), std::uint8_t{0});
  realInBlock_ = static_cast<int>(got);
  inputPos = 0;
  inputEnd = INPUT_BLOCK_SIZE;
  ++blocksLoaded_;
  return realInBlock_;
}

void InputBlockReader::rewindInput() {
  source_->rewind();
  inputPos = 0;
  inputEnd = 1;
  realInBlock_ = 0;
  takenPastEnd_ = false;
}

}  // namespace zep
