// Code assignment by a depth-first walk (1 side first) and renumbering.
#include "compressor/code_table.h"

#include "shared/console/failure.h"

namespace zep {

bool isLiveNode(const NodeTable& nodes, int index) {
  const std::int32_t w = nodes.weight[static_cast<std::size_t>(index)];
  if (w == REMOVED_MARK) return false;
  if (w >= 0 && w < BYTE_VALUES) return nodes.byteCount[static_cast<std::size_t>(w)] > COUNT_BIAS;
  return w > COUNT_BIAS;
}

void assignCodes(const NodeTable& nodes, CodeTable& codes, std::int16_t node) {
  const std::int32_t w = at(nodes.weight, node);
  if (w >= 0 && w < COUNT_BIAS) {
    auto& bits = at(codes.codeBits, w);
    for (int k = 0; k < codes.codeDepth; ++k) bits[static_cast<std::size_t>(k)] = codes.pathBits[static_cast<std::size_t>(k)];
    at(codes.codeLength, w) = static_cast<std::int16_t>(codes.codeDepth - 1);
  }
  const std::int16_t one = at(nodes.oneChild, node);
  const std::int16_t zero = at(nodes.zeroChild, node);
  if ((one != NO_NODE || zero != NO_NODE) && codes.codeDepth >= MAX_CODE_BITS) {
    // A branch below this depth would need a 42nd code bit.
    stopWithError("Code tree deeper than 41 levels: cannot compress this file");
  }
  if (one != NO_NODE) {
    codes.pathBits[static_cast<std::size_t>(codes.codeDepth)] = 1;
    ++codes.codeDepth;
    assignCodes(nodes, codes, one);
    --codes.codeDepth;
  }
  if (zero != NO_NODE) {
    codes.pathBits[static_cast<std::size_t>(codes.codeDepth)] = 0;
    ++codes.codeDepth;
    assignCodes(nodes, codes, zero);
    --codes.codeDepth;
  }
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
    if (one != NO_NODE) one = at(codes.newIndex, one);
    if (zero != NO_NODE) zero = at(codes.newIndex, zero);
  }
}

}  // namespace zep
