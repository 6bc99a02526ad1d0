// The header and tree checks that stand between a file and its replacement.
#include "libzep/archive_checks.h"

#include <array>

namespace zep {

Fault checkHeader(const ArchiveHeader& header) {
  if (header.originalSize < 1) return Fault::SIZE_OUT_OF_RANGE;
  // One leaf and the root at the least; 256 leaves and 255 inner records at the most.
  if (header.lastNode < 1 || header.lastNode > MAX_LAST_NODE) return Fault::NODE_COUNT;
  if (header.rootNode < 0 || header.rootNode > header.lastNode) return Fault::ROOT_RANGE;
  return Fault::NONE;
}

Fault checkTree(const DecodeTree& tree, const ArchiveHeader& header) {
  // The header check keeps every index below within the tables.
  const int lastNode = header.lastNode;
  for (int k = 0; k <= lastNode; ++k) {
    for (const std::int16_t child : {tree.oneChild[static_cast<std::size_t>(k)], tree.zeroChild[static_cast<std::size_t>(k)]}) {
      if (child != NO_NODE && (child < 0 || child > lastNode)) return Fault::CHILD_RANGE;
    }
  }
  if (isLeafValue(tree.nodeValue[static_cast<std::size_t>(header.rootNode)])) return Fault::LEAF_ROOT;

  // Depth-first from the root: a record met twice is shared or lies on a
  // cycle; a record never met hangs outside the tree.
  std::array<bool, DECODE_TREE_SIZE> reached{};
  std::array<std::int16_t, DECODE_TREE_SIZE> pending{};
  std::size_t pendingCount = 0;
  int reachedCount = 0;
  pending[pendingCount++] = header.rootNode;
  while (pendingCount > 0) {
    const auto node = static_cast<std::size_t>(pending[--pendingCount]);
    if (reached[node]) return Fault::NOT_ONE_TREE;
    reached[node] = true;
    ++reachedCount;
    for (const std::int16_t child : {tree.oneChild[node], tree.zeroChild[node]}) {
      // A record is expanded once at the most (the second time ends the
      // check), so the stack holds at most one more entry than records expanded.
      if (child != NO_NODE) pending[pendingCount++] = child;
    }
  }
  if (reachedCount != lastNode + 1) return Fault::NOT_ONE_TREE;
  return Fault::NONE;
}

}  // namespace zep
