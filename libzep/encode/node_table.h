// SPDX-License-Identifier: MIT
// The compressor's node table and the byte counting pass. The table holds a
// count node 2v and a value node 2v+1 for every byte value v; the weight
// column tells the kinds apart (removed mark, byte value, biased count).
#pragma once

#include <array>
#include <cstdint>

#include "format/archive_format.h"
#include "common/block_reader.h"
#include "encode/byte_histogram.h"
#include "common/pass_control.h"

namespace zep {

// A count-node slot freed by tree construction, free for an inner node.
inline constexpr std::int32_t REMOVED_MARK = NO_NODE;
// Counts carry a bias of 256 so that one column holds byte values and counts.
inline constexpr std::int32_t COUNT_BIAS = 256;

struct NodeTable {
  std::array<std::int32_t, NODE_SLOTS> weight{};
  std::array<std::int16_t, NODE_SLOTS> oneChild{};
  std::array<std::int16_t, NODE_SLOTS> zeroChild{};
  // 256 + the occurrences of each byte value; written once after counting.
  std::array<std::int32_t, BYTE_VALUES> byteCount{};
  // The active entries, entry 0 first, and the index of the last one.
  std::array<std::int16_t, BYTE_VALUES> activeList{};
  std::int16_t activeLast = 0;
};

void initNodeTable(NodeTable& nodes);
// Adds the counts into the count nodes and copies them into byteCount.
void addCounts(NodeTable& nodes, const ByteCounts& counts);
// Whether byte value v occurs in the input: once the counts are in.
inline bool valueOccurs(const NodeTable& nodes, int v) {
  return nodes.byteCount[static_cast<std::size_t>(v)] > COUNT_BIAS;
}
void collectActive(NodeTable& nodes);

}  // namespace zep
