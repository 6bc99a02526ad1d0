// SPDX-License-Identifier: MIT
// Reading the tree records into the decode tree.
#include "format/tree_reader.h"

namespace zep {

void readTree(BitReader& bits, std::int16_t lastNode, DecodeTree& tree) {
  // Past the table the records have nowhere to go: a count that large is
  // refused by the header check before any record is read.
  if (lastNode >= DECODE_TREE_SIZE) lastNode = DECODE_TREE_SIZE - 1;
  for (int k = 0; k <= lastNode; ++k) {
    if (bits.readBit() != 0) {
      tree.nodeValue[static_cast<std::size_t>(k)] = bits.readValue(VALUE_FIELD_BITS);
      tree.zeroChild[static_cast<std::size_t>(k)] = NO_NODE;
      tree.oneChild[static_cast<std::size_t>(k)] = NO_NODE;
      continue;
    }
    tree.nodeValue[static_cast<std::size_t>(k)] = INNER_NODE;
    // The child taken on a 1 bit comes first in the record.
    tree.oneChild[static_cast<std::size_t>(k)] = bits.readBit() != 0 ? bits.readValue(INDEX_FIELD_BITS) : NO_NODE;
    tree.zeroChild[static_cast<std::size_t>(k)] = bits.readBit() != 0 ? bits.readValue(INDEX_FIELD_BITS) : NO_NODE;
  }
}

}  // namespace zep
