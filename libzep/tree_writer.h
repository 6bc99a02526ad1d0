// The tree records of the archive: one record per live node, in table order,
// which is the order of the compact indexes that renumbering gave them. A
// record carries no index of its own, so the reader takes the k-th record for
// node k.
#pragma once

#include <cstdint>

#include "libzep/bit_step.h"
#include "libzep/code_table.h"
#include "libzep/node_table.h"
#include "libzep/file.h"

namespace zep {

// Writes every record through `bits`; each completed byte goes straight to
// `archive`, one byte at a time, not through the output block. The last 0..7
// bits stay in `bits` for the first code. Returns the bytes written.
// Requires renumberNodes to have run.
std::int64_t writeTree(const NodeTable& nodes, const BitValueTable& bitValue, BitStep& bits, ByteSink& archive);

}  // namespace zep
