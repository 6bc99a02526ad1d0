// SPDX-License-Identifier: MIT
// Where an archive's codes end in the stream that holds it, for a reader of
// archives that follow one another. An archive's length is exact: after the
// last code the byte in progress is completed with zero bits, and a code
// that ends on a byte boundary is followed by one whole zero byte, so the
// archive's last byte is the one that holds the bit after its last code.
// The decoders read ahead of the codes; the bytes they took past that last
// byte begin whatever follows, and are handed back with the end. A stream
// that ends right after the last code lacks only completion bits, which no
// code needs: the archive then ends with the bytes there are, and the end
// says that its last byte is missing (a whole completion byte, as only
// codes that end on a byte boundary leave one).
#pragma once

#include <cstdint>
#include <vector>

namespace zep {

struct StreamEnd {
  // The bit after the last code, counted from the top bit of the stream
  // byte the decoding started in.
  std::uint64_t endBit = 0;
  // The stream bytes the archive takes from the byte the decoding started
  // in, that byte included: streamBytesThrough(endBit), or one fewer when
  // the stream ends without the archive's last byte.
  std::uint64_t bytes = 0;
  // The stream ended without the archive's last byte.
  bool lacksLastByte = false;
  // The bytes read past the archive's last byte, in order.
  std::vector<std::uint8_t> after;
};

// The stream bytes an archive takes from the byte its decoding started in,
// that byte included.
constexpr std::uint64_t streamBytesThrough(std::uint64_t endBit) { return endBit / 8 + 1; }

}  // namespace zep
