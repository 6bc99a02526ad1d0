// SPDX-License-Identifier: MIT
// Archives made by hand for the decompressor's tests: a bit stream packed as
// archives pack it, tree records given one by one, and complete archives of
// any input with a Huffman tree of the test's own, so that restoring can be
// checked without the compressor and damaged archives can be made to order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/test_files.h"

namespace zep::test {

// Bits in stream order, packed most significant bit first; number fields
// least significant bit first.
class StreamBits {
 public:
  void bit(bool one) { bits_.push_back(one); }
  void field(unsigned value, int width) {
    for (int j = 0; j < width; ++j) bit(((value >> j) & 1U) != 0);
  }
  std::size_t size() const { return bits_.size(); }
  // The stream with its completion: floor(T / 8) + 1 bytes.
  Bytes completed() const;
  // Only the bytes that hold a bit: no completion byte after a code that
  // ends on a byte boundary.
  Bytes packedOnly() const;

 private:
  std::vector<bool> bits_;
};

inline constexpr int ABSENT = -2;

struct TreeRecord {
  bool leaf = false;
  int value = 0;      // for a leaf
  int one = ABSENT;   // for an inner record
  int zero = ABSENT;
};

inline TreeRecord leafRecord(int value) { return TreeRecord{true, value, ABSENT, ABSENT}; }
inline TreeRecord innerRecord(int one, int zero) { return TreeRecord{false, 0, one, zero}; }

void appendRecords(StreamBits& bits, const std::vector<TreeRecord>& records);
Bytes headerBytes(std::int32_t originalSize, std::int16_t lastNode, std::int16_t rootNode);

// Header, records and the given code bits, completed.
Bytes archiveOf(std::int32_t originalSize, std::int16_t lastNode, std::int16_t rootNode,
                const std::vector<TreeRecord>& records, const std::string& codeBits);

// Which record the root gets when the tree is numbered.
enum class Numbering { RootFirst, RootLast };

// A complete, valid archive of `input` (at least one byte).
Bytes buildArchive(const Bytes& input, Numbering numbering = Numbering::RootLast);

// One byte value restored `count` times: a code of one bit per byte, so a
// short archive keeps a restore busy for a while.
Bytes oneBitCodeArchive(std::int32_t count);

}  // namespace zep::test
