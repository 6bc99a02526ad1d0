// SPDX-License-Identifier: MIT
// The decode tree and the reader that rebuilds it from the tree records at
// the start of the bit stream. Record k describes node k; a leaf record is a
// flag 1 and an 8-bit byte value, an inner record a flag 0 and, for the
// 1-bit child first, a presence bit with a 9-bit index when present.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_stream.h"
#include "format/archive_format.h"

namespace zep {

// Indexes 0..512, as in the compressor's node table; a node is a leaf
// exactly when its nodeValue is 255 or less (inner nodes hold INNER_NODE).
inline constexpr int DECODE_TREE_SIZE = NODE_SLOTS;
static_assert(DECODE_TREE_SIZE > MAX_LAST_NODE, "every compact index has an entry");
static_assert(INNER_NODE == BYTE_VALUES, "INNER_NODE is the first value that is no byte value");

using NodeTable16 = std::array<std::int16_t, DECODE_TREE_SIZE>;

struct DecodeTree {
  NodeTable16 nodeValue{};
  NodeTable16 oneChild{};
  NodeTable16 zeroChild{};
};

// Reads the records of nodes 0..lastNode, in rising order, into `tree`
// (nothing when lastNode is below 0). The bit reader is left on the bit that
// follows the last record.
void readTree(BitReader& bits, std::int16_t lastNode, DecodeTree& tree);

}  // namespace zep
