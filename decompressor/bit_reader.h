// The decompressor's bit reader: the archive's bit stream taken one bit at a
// time, most significant bit of each byte first, through the input block.
// A byte is fetched only when its first bit is needed. A byte that lies past
// the real end of the archive is never used: the run stops the moment one is
// needed, so a cut-off archive is caught where it ends.
#pragma once

#include <cstdint>

#include "shared/archive/archive_format.h"
#include "shared/blockio/block_reader.h"
#include "decompressor/fault_messages.h"
#include "shared/console/failure.h"

namespace zep {

class BitReader {
 public:
  BitReader(InputBlockReader& input, const BitValueTable& bitValue) : input_(&input), bitValue_(&bitValue) {}

  // Not 0 when the bit is 1 (the bit's weight within its byte), 0 when it is 0.
  std::int16_t readBit() {
    if (bitPos < 0) fetchByte();
    const auto bit = static_cast<std::int16_t>((*bitValue_)[static_cast<std::size_t>(bitPos)] & currentByte);
    --bitPos;
    return bit;
  }

  // `count` bits (8 or 9), the first taken being the least significant.
  std::int16_t readValue(int count) {
    std::int16_t value = 0;
    for (int j = 0; j < count; ++j) {
      if (readBit() != 0) value = static_cast<std::int16_t>(value + at(*bitValue_, j));
    }
    return value;
  }

  // The archive byte whose bits are being taken, and the position of the
  // next bit in it: 7 down to 0, or -1 when it is used up.
  std::uint16_t currentByte = 0;
  std::int16_t bitPos = -1;

 private:
  void fetchByte() {
    const InputBlockReader::Taken taken = input_->nextInputByte();
    if (input_->takenPastEnd()) stopWithError(CUT_OFF_MESSAGE);
    currentByte = taken.value;
    bitPos = 7;
  }

  InputBlockReader* input_;
  const BitValueTable* bitValue_;
};

}  // namespace zep
