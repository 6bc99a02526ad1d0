// SPDX-License-Identifier: MIT
// The archive's bit stream: big-endian words, the bit step of records and
// codes, the bit reader of the tree records, and the stream in memory that
// the decode loop reads (docs/format.md has the layout).
//
// The stream is packed most significant bit first: stream bit p is bit
// 7 - p % 8 of byte p / 8, so its bytes read and write as big-endian words,
// whatever the machine's own order. Records and codes continue in the same
// byte; there is no boundary between them. Every reader of the stream holds
// the same state: the place of the next bit it will take, counted in bits,
// and the place where the real bits end. The bit reader keeps it as a byte
// and a bit within it (it fetches a byte when its first bit is needed); the
// decode loop keeps it as a bit position over a StreamSpan, peeking a word
// at any bit; StreamHandOff takes the first reader's place to the second.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/block_reader.h"
#include "common/byte_swap.h"

namespace zep {

// --- Words --------------------------------------------------------------------

// The stream's words are big-endian on every machine. Unaligned access goes
// through memcpy; the compilers make each of these one load or store (and
// one byte swap where the machine is little-endian).
static_assert(std::endian::native == std::endian::big || std::endian::native == std::endian::little,
              "the stream's words are read on machines of one byte order");


inline std::uint64_t loadBigEndian(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = swappedBytes(word);
  return word;
}

inline void storeBigEndian(std::uint8_t* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) word = swappedBytes(word);
  std::memcpy(out, &word, sizeof word);
}

// --- The step of the writers -----------------------------------------------

// Bits go into an accumulator earliest bit highest, and every eighth bit
// completes one archive byte.
struct BitStep {
  // Only the low 8 bits are ever in use.
  std::int16_t bitAccumulator = 0;
  std::int16_t bitCount = 0;

  // `emit` takes each completed byte; who stores it (the file directly, or the
  // output block) is the caller's business.
  template <typename Emit>
  void putBit(int bit, Emit&& emit) {
    bitAccumulator = static_cast<std::int16_t>(2 * bitAccumulator + (bit != 0 ? 1 : 0));
    if (++bitCount == 8) {
      emit(static_cast<std::uint8_t>(bitAccumulator));
      bitAccumulator = 0;
      bitCount = 0;
    }
  }
};

// --- The stream in memory ----------------------------------------------------

// Readable bytes a stream in memory needs past its last real byte: the loop
// peeks up to 8 bytes ahead of the bits it takes, and the code it refuses
// at the end may walk on through the filler for as long as a code of a
// checked tree can be (MAX_LAST_NODE bits: a tree is no deeper than its
// inner nodes are many) before it is refused; decode/decode_loop.h ties
// the two.
inline constexpr std::size_t STREAM_PAD_BYTES = 80;

// A stretch of the stream in memory: bit 0 is the top bit of bytes[0]; the
// real bits end at endBit, and STREAM_PAD_BYTES past the last real byte can
// be read (their values do not matter: no bit of them is ever taken).
struct StreamSpan {
  const std::uint8_t* bytes;
  std::uint64_t endBit;
};

// A peek gives at least PEEK_BITS of the stream: the word at the position's
// byte, less the bits of that byte before the position.
inline constexpr unsigned PEEK_BITS = 57;

// The stream's bits from `bit` on, oldest bit at the top.
inline __attribute__((always_inline)) std::uint64_t peekBits(const std::uint8_t* bytes, std::uint64_t bit) {
  return loadBigEndian(bytes + bit / 8) << (bit % 8);
}

// --- The bit reader of the tree records --------------------------------------

// The bits one at a time through the input block. A byte that lies past the
// real end of the archive is never used: the moment one is needed the
// reader notes Fault::CUT_OFF and gives 0 bits from then on, and its user
// looks at fault() after each record or walk, so a cut-off archive is caught
// where it ends.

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
  explicit BitReader(InputBlockReader& input) : input_(&input) {}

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
      if (readBit() != 0) value = static_cast<std::int16_t>(value + (1 << j));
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
  // The archive byte whose bits are being taken, and the position of the
  // next bit in it: 7 down to 0, or -1 when it is used up.
  std::uint8_t currentByte_ = 0;
  int bitPos_ = -1;
  bool cutOff_ = false;
};

}  // namespace zep
