// SPDX-License-Identifier: MIT
// Code assignment by a depth-first walk (1 side first) and renumbering.
#include "encode/code_table.h"

namespace zep {

bool isLiveNode(const NodeTable& nodes, int index) {
  const std::int32_t w = nodes.weight[static_cast<std::size_t>(index)];
  if (w == REMOVED_MARK) return false;
  if (w >= 0 && w < BYTE_VALUES) return valueOccurs(nodes, w);
  return w > COUNT_BIAS;
}

namespace {

// The branches from the root to the node being visited, and their number.
struct CodePath {
  std::array<std::int16_t, MAX_CODE_BITS> bits{};
  int depth = 0;
};

// Node indexes and value weights come from the finished table, so every
// index below stays within it.
Fault assignBelow(const NodeTable& nodes, CodeTable& codes, CodePath& path, std::int16_t node) {
  const auto index = static_cast<std::size_t>(node);
  const std::int32_t w = nodes.weight[index];
  if (w >= 0 && w < COUNT_BIAS) {
    auto& bits = codes.codeBits[static_cast<std::size_t>(w)];
    for (int k = 0; k < path.depth; ++k) bits[static_cast<std::size_t>(k)] = path.bits[static_cast<std::size_t>(k)];
    codes.codeLength[static_cast<std::size_t>(w)] = static_cast<std::int16_t>(path.depth - 1);
  }
  const std::int16_t one = nodes.oneChild[index];
  const std::int16_t zero = nodes.zeroChild[index];
  // A branch below this depth would need a 42nd code bit.
  if ((one != NO_NODE || zero != NO_NODE) && path.depth >= MAX_CODE_BITS) return Fault::TREE_TOO_DEEP;
  for (const auto& [child, bit] : {std::pair{one, 1}, std::pair{zero, 0}}) {
    if (child == NO_NODE) continue;
    path.bits[static_cast<std::size_t>(path.depth)] = static_cast<std::int16_t>(bit);
    ++path.depth;
    const Fault below = assignBelow(nodes, codes, path, child);
    --path.depth;
    if (below != Fault::NONE) return below;
  }
  return Fault::NONE;
}

}  // namespace

Fault assignCodes(const NodeTable& nodes, CodeTable& codes, std::int16_t root) {
  CodePath path;
  return assignBelow(nodes, codes, path, root);
}

void renumberNodes(NodeTable& nodes, CodeTable& codes) {
  // Slot 512 is never live, so only 0..511 are visited.
  constexpr int lastSlot = NODE_SLOTS - 2;
  codes.liveCount = 0;
  for (int i = 0; i <= lastSlot; ++i) {
    if (isLiveNode(nodes, i)) codes.newIndex[static_cast<std::size_t>(i)] = codes.liveCount++;
  }
  // Every child of a live node is live, so its compact index is set by now.
  for (int i = 0; i <= lastSlot; ++i) {
    if (!isLiveNode(nodes, i)) continue;
    auto& one = nodes.oneChild[static_cast<std::size_t>(i)];
    auto& zero = nodes.zeroChild[static_cast<std::size_t>(i)];
    if (one != NO_NODE) one = codes.newIndex[static_cast<std::size_t>(one)];
    if (zero != NO_NODE) zero = codes.newIndex[static_cast<std::size_t>(zero)];
  }
}

}  // namespace zep
