// SPDX-License-Identifier: MIT
// The tree records of the archive: one record per live node, in table order,
// which is the order of the compact indexes that renumbering gave them. A
// record carries no index of its own, so the reader takes the k-th record for
// node k.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bit_stream.h"
#include "encode/code_table.h"
#include "encode/node_table.h"

namespace zep {

// The most the records take in whole bytes: a leaf record for every byte
// value (flag and value) and an inner one for each of the nodes joining them
// (flag, and presence bit and index per side).
inline constexpr std::size_t MAX_TREE_BYTES =
    (BYTE_VALUES * (1 + VALUE_FIELD_BITS) + (BYTE_VALUES - 1) * (1 + 2 * (1 + INDEX_FIELD_BITS))) / 8;

// The records' whole bytes, gathered so that they reach the archive in one write.
struct TreeRecords {
  std::array<std::uint8_t, MAX_TREE_BYTES> bytes{};
  std::size_t size = 0;
};

// Puts every record through `bits`; each completed byte is added to
// `records`. The last 0..7 bits stay in `bits` for the first code. Requires
// renumberNodes to have run.
void writeTree(const NodeTable& nodes, BitStep& bits, TreeRecords& records);

}  // namespace zep
