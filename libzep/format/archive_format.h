// SPDX-License-Identifier: MIT
// The archive layout both programs share: an 8-byte little-endian header
// (originalSize, lastNode, rootNode), then one bit stream packed most
// significant bit first, holding the tree records, the codes and the
// completion bits. Number fields inside the stream (8-bit byte values, 9-bit
// node indexes) go out least significant bit first. docs/format.md has the
// whole layout and a worked example.
#pragma once

#include <array>
#include <cstdint>

#include "common/results.h"

namespace zep {

inline constexpr std::int16_t NO_NODE = -2;
inline constexpr int BYTE_VALUES = 256;
// The value column of a decode tree: a byte value for a leaf, INNER_NODE
// (the first value that is no byte value) for every other node.
inline constexpr std::int16_t INNER_NODE = BYTE_VALUES;
constexpr bool isLeafValue(int value) { return value < INNER_NODE; }
// The compressor's node table: a count node and a value node per byte
// value, plus slot 512 that is never part of a tree.
inline constexpr int NODE_SLOTS = 2 * BYTE_VALUES + 1;
// 256 leaves and 255 inner nodes at the most: compact indexes 0..510.
inline constexpr int MAX_LAST_NODE = 2 * BYTE_VALUES - 2;
// The longest code the code tables hold.
inline constexpr int MAX_CODE_BITS = 41;
inline constexpr int VALUE_FIELD_BITS = 8;
inline constexpr int INDEX_FIELD_BITS = 9;
static_assert((1 << INDEX_FIELD_BITS) > MAX_LAST_NODE, "a 9-bit field holds every compact index");
static_assert((1 << VALUE_FIELD_BITS) == BYTE_VALUES, "an 8-bit field holds every byte value");

inline constexpr int HEADER_BYTES = 8;
// MAX_INPUT_BYTES (results.h): the longest input whose counts fit the 32-bit
// weights with their bias of 256.
static_assert(MAX_INPUT_BYTES == INT32_MAX - BYTE_VALUES, "counts and their bias fit 32 bits");


struct ArchiveHeader {
  std::int32_t originalSize = 0;
  std::int16_t lastNode = 0;
  std::int16_t rootNode = 0;
};

std::array<std::uint8_t, HEADER_BYTES> encodeHeader(const ArchiveHeader& header);
// Bytes missing at the end (a file shorter than 8 bytes) read as zeros.
ArchiveHeader decodeHeader(const std::uint8_t* bytes, std::size_t available);

}  // namespace zep
