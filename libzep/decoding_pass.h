// The decoding pass: every restored byte is one walk down the decode tree
// from the root, one bit of the stream per step, until a leaf is reached.
// The walks follow each other in the stream with no gap; after the last byte
// no further bit is taken.
#pragma once

#include <cstdint>
#include <functional>

#include "libzep/archive_format.h"
#include "libzep/bit_reader.h"
#include "libzep/block_writer.h"
#include "libzep/pass_control.h"
#include "libzep/tree_reader.h"

namespace zep {

// What a walk that found no byte value gives instead of one.
inline constexpr int NO_BYTE = -1;

// One walk from `rootNode`: the byte value, or NO_BYTE at an absent child.
// The root itself is never taken for a leaf, so every byte costs at least
// one bit. A walk is cut short after as many steps as a table of
// DECODE_TREE_SIZE entries has nodes; a tree that passed checkTree has no
// longer path.
inline int decodeByte(BitReader& bits, const DecodeTree& tree, std::int16_t rootNode) {
  auto node = static_cast<std::size_t>(rootNode);
  for (int step = 0; step < DECODE_TREE_SIZE; ++step) {
    const std::int16_t next = bits.readBit() != 0 ? tree.oneChild[node] : tree.zeroChild[node];
    if (next == NO_NODE) return NO_BYTE;
    node = static_cast<std::size_t>(next);
    const std::int16_t value = tree.nodeValue[node];
    if (isLeafValue(value)) return value;
  }
  return NO_BYTE;
}

// (bytesRestored x 100) / originalSize, dropping the fraction; computed in
// 64 bits so that it is exact for every size.
std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize);

// Restores header.originalSize bytes (none when it is below 1) of a checked
// tree through `writer`, telling the observer every PROGRESS_INTERVAL bytes,
// and writes what the output block still holds at the end. The fault of the
// first byte that cannot be restored: CUT_OFF, ABSENT_CHILD, or what the
// input or the output met.
Result decodeBytes(BitReader& bits, const DecodeTree& tree, const ArchiveHeader& header, OutputBlockWriter& writer,
                   const PassControl& control);

}  // namespace zep
