// SPDX-License-Identifier: MIT
// The input block reader: the input is taken byte by byte out of a block of
// 10000 bytes that is loaded whenever the position reaches its end mark.
// A short last block is filled up with zero bytes; the reader remembers how
// many bytes of the current block are real, so that a reader of archives can
// tell when it has taken filler past the end of the file. A raised cancel
// flag or a failed read loads a block of filler only, and status() says why.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "common/file.h"
#include "common/progress.h"

namespace zep {

// INPUT_BLOCK_SIZE is declared with the progress points (common/progress.h), whose
// observers may count by it.

class InputBlockReader {
 public:
  explicit InputBlockReader(ByteSource& source, const std::atomic<bool>* cancel = nullptr)
      : source_(&source), cancel_(cancel) {}

  std::uint8_t nextInputByte() {
    if (++inputPos == inputEnd) loadInputBlock();
    if (inputPos >= realInBlock_) takenPastEnd_ = true;
    return inputBlock[static_cast<std::size_t>(inputPos)];
  }

  // Back to the first byte and the fresh state; the block's bytes stay.
  void rewindInput();

  // Whether any byte taken so far lay past the real end of the source.
  bool takenPastEnd() const { return takenPastEnd_; }
  int realBytesInBlock() const { return realInBlock_; }
  std::int64_t blocksLoaded() const { return blocksLoaded_; }
  // A cancel seen at a load, or the source's failure; ok otherwise.
  Result status() const;
  ByteSource& source() { return *source_; }

  std::array<std::uint8_t, INPUT_BLOCK_SIZE> inputBlock{};
  // The byte most recently taken is at inputPos; taking the one at inputEnd
  // loads the next block. Fresh state: 0 and 1, so the first byte loads.
  std::int16_t inputPos = 0;
  std::int16_t inputEnd = 1;

 private:
  void loadInputBlock();

  ByteSource* source_;
  const std::atomic<bool>* cancel_;
  int realInBlock_ = 0;
  bool takenPastEnd_ = false;
  bool cancelled_ = false;
  std::int64_t blocksLoaded_ = 0;
};

}  // namespace zep
