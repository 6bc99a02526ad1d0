// SPDX-License-Identifier: MIT
// The header and tree checks that stand between a file and its replacement.
#include "format/archive_checks.h"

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

namespace {

// A leaf record: its flag and byte value. An inner record: its flag, and for
// each child a presence bit and, when present, the child's index.
constexpr int LEAF_RECORD_BITS = 1 + VALUE_FIELD_BITS;
constexpr int INNER_RECORD_BITS = 1 + 2;
static_assert(LEAF_RECORD_BITS == 9 && INDEX_FIELD_BITS == 9, "the record sizes of the archive layout");

}  // namespace

std::uint64_t treeRecordBits(const DecodeTree& tree, const ArchiveHeader& header) {
  std::uint64_t bits = 0;
  for (int k = 0; k <= header.lastNode; ++k) {
    const auto index = static_cast<std::size_t>(k);
    if (isLeafValue(tree.nodeValue[index])) {
      bits += LEAF_RECORD_BITS;
      continue;
    }
    bits += INNER_RECORD_BITS;
    for (const std::int16_t child : {tree.oneChild[index], tree.zeroChild[index]}) {
      if (child != NO_NODE) bits += INDEX_FIELD_BITS;
    }
  }
  return bits;
}

int shortestCodeBits(const DecodeTree& tree, const ArchiveHeader& header) {
  // Level by level from the root: the first level with a leaf, within
  // lastNode levels; 0 for a checked tree without any leaf.
  std::array<std::int16_t, DECODE_TREE_SIZE> level{};
  std::array<std::int16_t, DECODE_TREE_SIZE> next{};
  std::size_t count = 0;
  level[count++] = header.rootNode;
  for (int depth = 0; count > 0; ++depth) {
    std::size_t nextCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto node = static_cast<std::size_t>(level[i]);
      if (isLeafValue(tree.nodeValue[node])) return depth;
      for (const std::int16_t child : {tree.oneChild[node], tree.zeroChild[node]}) {
        if (child != NO_NODE) next[nextCount++] = child;
      }
    }
    level = next;
    count = nextCount;
  }
  return 0;
}

Fault checkLength(const DecodeTree& tree, const ArchiveHeader& header, std::int64_t archiveBytes) {
  if (archiveBytes < HEADER_BYTES) return Fault::SHORT_HEADER;
  const std::uint64_t streamBits = static_cast<std::uint64_t>(archiveBytes - HEADER_BYTES) * 8;
  // At most 2^31 bytes of codes of at most 510 bits each, and 511 records:
  // the sum fits 64 bits.
  const std::uint64_t needed = treeRecordBits(tree, header) + static_cast<std::uint64_t>(header.originalSize) *
                                                                  static_cast<std::uint64_t>(shortestCodeBits(tree, header));
  return needed > streamBits ? Fault::CUT_OFF : Fault::NONE;
}

}  // namespace zep
