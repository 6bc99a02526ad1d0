// SPDX-License-Identifier: MIT
// The codes of the byte values, read off the finished tree by a walk from the
// root, and the compact numbering of the live nodes that the archive's tree
// records and header use.
#pragma once

#include <array>
#include <cstdint>

#include "encode/node_table.h"

namespace zep {

struct CodeTable {
  // codeBits[v][k] is bit k of the code of byte value v; bit 0 is the branch
  // taken at the root. Only bits 0..codeLength[v] of an occurring value count.
  std::array<std::array<std::int16_t, MAX_CODE_BITS>, BYTE_VALUES> codeBits{};
  // The code length minus one: the index of the code's last bit.
  std::array<std::int16_t, BYTE_VALUES> codeLength{};
  // Per node: its compact index; set for live nodes only.
  std::array<std::int16_t, NODE_SLOTS> newIndex{};
  std::int16_t liveCount = 0;
};

// Whether node `index` is part of the finished tree: not a freed slot, and
// either the value node of a byte value that occurs or a node of weight above
// the bias. Renumbering and the tree writer both use this test, in the same order.
bool isLiveNode(const NodeTable& nodes, int index);

// Records the code of every value node below `root`, by a depth-first walk
// (the 1 side first). A tree too deep for the 41-bit code tables gives
// TREE_TOO_DEEP before anything is written outside them.
Fault assignCodes(const NodeTable& nodes, CodeTable& codes, std::int16_t root);

// Gives the live nodes the indexes 0..liveCount-1 in table order and rewrites
// their child links to those indexes. After it the links no longer lead
// through the table, so it must follow assignCodes.
void renumberNodes(NodeTable& nodes, CodeTable& codes);

}  // namespace zep
