// SPDX-License-Identifier: MIT
// Tree construction inside the node table: the active entries are sorted by
// descending weight and the two lightest are joined until one entry, the
// root, is left. The order in which equal weights end up decides the shape of
// the tree and so the archive's bytes; every step below is therefore fixed.
#pragma once

#include "encode/node_table.h"

namespace zep {

// Shell sort with halving gaps and a backward insertion step, by descending
// weight; only the entries of activeList move.
void sortActive(NodeTable& nodes);
// Bubble passes from the end toward entry 0 until one pass exchanges nothing.
void bubbleActive(NodeTable& nodes);
// Joins the entries until one is left; afterwards activeList(0) is the root.
// INPUT_EMPTY without entries; INPUT_TOO_LONG when a weight would pass 32 bits.
Fault buildTree(NodeTable& nodes);

}  // namespace zep
