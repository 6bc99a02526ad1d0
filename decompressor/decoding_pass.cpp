// The decoding loop and its percentage.
#include "decompressor/decoding_pass.h"

namespace zep {

std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize) {
  return static_cast<std::int32_t>(bytesRestored * 100 / originalSize);
}

void decodeBytes(BitReader& bits, const DecodeTree& tree, const ArchiveHeader& header, OutputBlockWriter& writer,
                 const DecodeProgress& progress) {
  std::int16_t sinceProgress = 0;
  // The counter is 64-bit so that the last step past a size of 2^31 - 1 cannot overflow.
  for (std::int64_t bytesRestored = 1; bytesRestored <= header.originalSize; ++bytesRestored) {
    writer.putOutputByte(decodeByte(bits, tree, header.rootNode));
    if (++sinceProgress == DECODE_PROGRESS_INTERVAL) {
      sinceProgress = 0;
      if (progress) progress(percentDone(bytesRestored, header.originalSize));
    }
  }
  writer.finishOutput();
}

}  // namespace zep
