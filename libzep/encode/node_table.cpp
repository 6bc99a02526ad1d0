// SPDX-License-Identifier: MIT
// Setting up the node table, counting the input, listing the values that occur.
#include "encode/node_table.h"

namespace zep {

// Must run before addCounts, which adds onto the bias set here.
void initNodeTable(NodeTable& nodes) {
  for (int v = 0; v < BYTE_VALUES; ++v) {
    const int count = 2 * v;
    const int value = count + 1;
    nodes.weight[count] = COUNT_BIAS;
    nodes.oneChild[count] = static_cast<std::int16_t>(value);
    nodes.zeroChild[count] = NO_NODE;
    // Byte values stay below COUNT_BIAS, which tells a value node from a count node.
    nodes.weight[value] = v;
    nodes.oneChild[value] = NO_NODE;
    nodes.zeroChild[value] = NO_NODE;
  }
}

void addCounts(NodeTable& nodes, const ByteCounts& counts) {
  for (int v = 0; v < BYTE_VALUES; ++v) {
    // Three occurrences of value 65 turn weight[130] from 256 into 259.
    nodes.weight[2 * v] = static_cast<std::int32_t>(nodes.weight[2 * v] + static_cast<std::int64_t>(counts[v]));
    // Kept apart because tree construction reuses count slots, while valueOccurs is still asked
    // later, during coding.
    nodes.byteCount[v] = nodes.weight[2 * v];
  }
}

void collectActive(NodeTable& nodes) {
  int entries = 0;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (valueOccurs(nodes, v)) nodes.activeList[entries++] = static_cast<std::int16_t>(2 * v);
  }
  // With no occurring value this is -1.
  nodes.activeLast = static_cast<std::int16_t>(entries - 1);
}

}  // namespace zep
