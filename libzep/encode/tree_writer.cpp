// SPDX-License-Identifier: MIT
// Leaf records (flag 1, 8-bit value) and inner records (flag 0, then per side
// a presence bit and a 9-bit index), number fields lowest bit first.
#include "encode/tree_writer.h"

namespace zep {

void writeTree(const NodeTable& nodes, BitStep& bits, TreeRecords& records) {
  records.size = 0;
  // A tree of live nodes has at most BYTE_VALUES leaves, so the records fit.
  auto toRecords = [&](std::uint8_t byte) { records.bytes[records.size++] = byte; };
  auto putField = [&](int value, int width) {
    for (int j = 0; j < width; ++j) bits.putBit(((value >> j) & 1) != 0, toRecords);
  };
  auto putLink = [&](std::int16_t child) {
    if (child == NO_NODE) {
      bits.putBit(0, toRecords);
    } else {
      bits.putBit(1, toRecords);
      putField(child, INDEX_FIELD_BITS);
    }
  };
  // Slot 512 is never live.
  for (int i = 0; i < NODE_SLOTS - 1; ++i) {
    if (!isLiveNode(nodes, i)) continue;
    const std::int32_t w = nodes.weight[static_cast<std::size_t>(i)];
    if (w < BYTE_VALUES) {
      bits.putBit(1, toRecords);
      putField(w, VALUE_FIELD_BITS);
    } else {
      bits.putBit(0, toRecords);
      putLink(nodes.oneChild[static_cast<std::size_t>(i)]);
      putLink(nodes.zeroChild[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace zep
