// The decompressor's bit reader: the archive's bit stream taken one bit at a
// time, most significant bit of each byte first, through the input block.
// A byte is fetched only when its first bit is needed. A byte that lies past
// the real end of the archive is never used: the moment one is needed the
// reader notes Fault::CUT_OFF and gives 0 bits from then on, and its user
// looks at fault() after each record or walk, so a cut-off archive is caught
// where it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"
#include "io/block_reader.h"

namespace zep {

// Where the bit reader stands, handed on to a reader that takes the rest of
// the stream another way: the byte it is in, how many of that byte's bits it
// has not taken yet (0..8, the lowest ones), and the real bytes of the input
// block after that byte.
struct StreamHandOff {
  std::uint8_t partialByte = 0;
  int untakenBits = 0;
  const std::uint8_t* blockRest = nullptr;
  std::size_t blockRestBytes = 0;
};

class BitReader {
 public:
  BitReader(InputBlockReader& input, const BitValueTable& bitValue) : input_(&input), bitValue_(&bitValue) {}

  // The next bit: 1 or 0.
  int readBit() {
    if (bitPos_ < 0) fetchByte();
    const int bit = (currentByte_ >> bitPos_) & 1;
    --bitPos_;
    return bit;
  }

  // `count` bits (8 or 9), the first taken being the least significant.
  std::int16_t readValue(int count) {
    std::int16_t value = 0;
    for (int j = 0; j < count; ++j) {
      if (readBit() != 0) value = static_cast<std::int16_t>(value + (*bitValue_)[static_cast<std::size_t>(j)]);
    }
    return value;
  }

  // What the input met (a failed read, a cancel: both end its bytes early),
  // else CUT_OFF once a byte past the end was needed.
  Result fault() const {
    if (const Result input = input_->status(); !input) return input;
    if (cutOff_) return Result{Fault::CUT_OFF, 0};
    return {};
  }
  bool cutOff() const { return cutOff_; }

  StreamHandOff handOff() const {
    StreamHandOff handOff;
    handOff.partialByte = currentByte_;
    handOff.untakenBits = bitPos_ + 1;
    const int next = input_->inputPos + 1;
    if (next < input_->realBytesInBlock()) {
      handOff.blockRest = input_->inputBlock.data() + next;
      handOff.blockRestBytes = static_cast<std::size_t>(input_->realBytesInBlock() - next);
    }
    return handOff;
  }

 private:
  void fetchByte() {
    const std::uint8_t value = input_->nextInputByte();
    if (input_->takenPastEnd()) cutOff_ = true;
    currentByte_ = cutOff_ ? 0 : value;
    bitPos_ = 7;
  }

  InputBlockReader* input_;
  const BitValueTable* bitValue_;
  // The archive byte whose bits are being taken, and the position of the
  // next bit in it: 7 down to 0, or -1 when it is used up.
  std::uint8_t currentByte_ = 0;
  int bitPos_ = -1;
  bool cutOff_ = false;
};

}  // namespace zep
