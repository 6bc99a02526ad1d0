// The header and tree checks that stand between a file and its replacement.
#include "decompressor/archive_checks.h"

#include <array>

#include "shared/console/failure.h"

namespace zep {

void checkHeader(const ArchiveHeader& header) {
  if (header.originalSize < 1) stopWithError(NO_BYTES_MESSAGE);
  // One leaf and the root at the least; 256 leaves and 255 inner records at the most.
  if (header.lastNode < 1 || header.lastNode > MAX_LAST_NODE) stopWithError(NODE_COUNT_MESSAGE);
  if (header.rootNode < 0 || header.rootNode > header.lastNode) stopWithError(ROOT_RANGE_MESSAGE);
}

namespace {

bool isLeaf(const DecodeTree& tree, int node) { return at(tree.nodeValue, node) < INNER_NODE; }

}  // namespace

void checkTree(const DecodeTree& tree, const ArchiveHeader& header) {
  const int lastNode = header.lastNode;
  for (int k = 0; k <= lastNode; ++k) {
    for (const std::int16_t child : {at(tree.oneChild, k), at(tree.zeroChild, k)}) {
      if (child != NO_NODE && (child < 0 || child > lastNode)) stopWithError(CHILD_RANGE_MESSAGE);
    }
  }
  if (isLeaf(tree, header.rootNode)) stopWithError(LEAF_ROOT_MESSAGE);

  // Depth-first from the root: a record met twice is shared or lies on a
  // cycle; a record never met hangs outside the tree.
  std::array<bool, DECODE_TREE_SIZE> reached{};
  std::array<std::int16_t, DECODE_TREE_SIZE> pending{};
  int pendingCount = 0;
  int reachedCount = 0;
  pending[static_cast<std::size_t>(pendingCount++)] = header.rootNode;
  while (pendingCount > 0) {
    const int node = pending[static_cast<std::size_t>(--pendingCount)];
    if (at(reached, node)) stopWithError(NOT_ONE_TREE_MESSAGE);
    at(reached, node) = true;
    ++reachedCount;
    for (const std::int16_t child : {at(tree.oneChild, node), at(tree.zeroChild, node)}) {
      // A record is expanded once at the most (the second time stops the
      // run), so the stack holds at most one more entry than records expanded.
      if (child != NO_NODE) at(pending, pendingCount++) = child;
    }
  }
  if (reachedCount != lastNode + 1) stopWithError(NOT_ONE_TREE_MESSAGE);
}

}  // namespace zep
