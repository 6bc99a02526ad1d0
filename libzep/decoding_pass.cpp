// The decoding loop and its percentage.
#include "libzep/decoding_pass.h"

namespace zep {

std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize) {
  return static_cast<std::int32_t>(bytesRestored * 100 / originalSize);
}

Result decodeBytes(BitReader& bits, const DecodeTree& tree, const ArchiveHeader& header, OutputBlockWriter& writer,
                   const PassControl& control) {
  std::int16_t sinceProgress = 0;
  // The counter is 64-bit so that the last step past a size of 2^31 - 1 cannot overflow.
  for (std::int64_t bytesRestored = 1; bytesRestored <= header.originalSize; ++bytesRestored) {
    const int value = decodeByte(bits, tree, header.rootNode);
    // A walk into the filler past the end may have gone anywhere: the end comes first.
    if (bits.cutOff()) return bits.fault();
    if (value == NO_BYTE) return Result{Fault::ABSENT_CHILD, 0};
    writer.putOutputByte(static_cast<std::uint8_t>(value));
    if (++sinceProgress == PROGRESS_INTERVAL) {
      sinceProgress = 0;
      if (writer.error() != 0) return ioFailure(writer.error());
      if (const Result input = bits.fault(); !input) return input;
      if (control.cancelled()) return CANCELLED_RESULT;
      control.restored(bytesRestored);
      control.framePoint();
    }
  }
  writer.finishOutput();
  if (writer.error() != 0) return ioFailure(writer.error());
  return bits.fault();
}

}  // namespace zep
