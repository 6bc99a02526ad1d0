// Reading the tree records into the decode tree.
#include "decompressor/tree_reader.h"

#include "shared/console/break_key.h"

namespace zep {

void readTree(BitReader& bits, std::int16_t lastNode, DecodeTree& tree) {
  for (int k = 0; k <= lastNode; ++k) {
    if (bits.readBit() != 0) {
      at(tree.nodeValue, k) = bits.readValue(VALUE_FIELD_BITS);
      at(tree.zeroChild, k) = NO_NODE;
      at(tree.oneChild, k) = NO_NODE;
      continue;
    }
    at(tree.nodeValue, k) = INNER_NODE;
    // The child taken on a 1 bit comes first in the record.
    at(tree.oneChild, k) = bits.readBit() != 0 ? bits.readValue(INDEX_FIELD_BITS) : NO_NODE;
    at(tree.zeroChild, k) = bits.readBit() != 0 ? bits.readValue(INDEX_FIELD_BITS) : NO_NODE;
  }
  checkBreak();
}

}  // namespace zep
