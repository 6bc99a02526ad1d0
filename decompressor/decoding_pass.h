// The decoding pass: every restored byte is one walk down the decode tree
// from the root, one bit of the stream per step, until a leaf is reached.
// The walks follow each other in the stream with no gap; after the last byte
// no further bit is taken.
#pragma once

#include <cstdint>
#include <functional>

#include "decompressor/bit_reader.h"
#include "decompressor/fault_messages.h"
#include "decompressor/tree_reader.h"
#include "shared/archive/archive_format.h"
#include "shared/blockio/block_writer.h"
#include "shared/console/failure.h"

namespace zep {

// Bytes between two progress reports.
inline constexpr int DECODE_PROGRESS_INTERVAL = 1024;

// Told the percentage done, every DECODE_PROGRESS_INTERVAL restored bytes.
using DecodeProgress = std::function<void(std::int32_t percent)>;

// One walk from `rootNode`. The root itself is never taken for a leaf, so
// every byte costs at least one bit. A walk that takes an absent child, or
// that goes on longer than any path in a table of DECODE_TREE_SIZE entries
// can be (a cycle), ends the run: neither happens in a tree that passed
// checkTree except at an absent child.
inline std::uint8_t decodeByte(BitReader& bits, const DecodeTree& tree, std::int16_t rootNode) {
  std::int16_t node = rootNode;
  for (int step = 0; step < DECODE_TREE_SIZE; ++step) {
    const std::int16_t next = bits.readBit() != 0 ? at(tree.oneChild, node) : at(tree.zeroChild, node);
    if (next == NO_NODE) stopWithError(ABSENT_CHILD_MESSAGE);
    node = next;
    const std::int16_t value = at(tree.nodeValue, node);
    if (value < INNER_NODE) return static_cast<std::uint8_t>(value);
  }
  stopWithError(ENDLESS_WALK_MESSAGE);
}

// (bytesRestored x 100) / originalSize, dropping the fraction; computed in
// 64 bits so that it is exact for every size.
std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize);

// Restores header.originalSize bytes (none when it is below 1) through
// `writer`, reporting progress every DECODE_PROGRESS_INTERVAL bytes, and
// writes what the output block still holds at the end.
void decodeBytes(BitReader& bits, const DecodeTree& tree, const ArchiveHeader& header, OutputBlockWriter& writer,
                 const DecodeProgress& progress);

}  // namespace zep
