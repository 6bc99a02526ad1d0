// The bit step that the tree records and the codes share: bits go into an
// accumulator earliest bit highest, and every eighth bit completes one
// archive byte. Records and codes continue in the same byte; there is no
// boundary between them.
#pragma once

#include <cstdint>

namespace zep {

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

}  // namespace zep
