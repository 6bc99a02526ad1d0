// SPDX-License-Identifier: MIT
// An archive writer for the tests, written from the archive format and the
// tree construction rules of docs/format.md alone and sharing no code with
// the library: it counts the bytes, builds the tree entry by entry, numbers
// the records by their slots, and writes header, records, codes and
// completion bits one bit at a time. Archives of the library and of this
// writer must agree byte for byte; a fault in a tie-break of either gives
// two different archives even where both restore the input.
#pragma once

#include <cstdint>
#include <vector>

namespace zep::test {

// The same type as test_files.h's Bytes, named here so that nothing of the
// library comes in with it.
using Bytes = std::vector<std::uint8_t>;

enum class ReferenceRefusal {
  NONE,
  EMPTY_INPUT,  // nothing to compress
  TOO_LONG,     // a joined weight would pass 32 bits
  TOO_DEEP,     // a code would need more than 41 bits
};

struct ReferenceEncoding {
  ReferenceRefusal refusal = ReferenceRefusal::NONE;
  Bytes archive;  // empty when refused
  int longestCode = 0;
};

ReferenceEncoding encodeReference(const Bytes& input);

}  // namespace zep::test
