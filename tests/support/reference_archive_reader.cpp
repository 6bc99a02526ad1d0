// SPDX-License-Identifier: MIT
// The tests' own archive reader.
#include "tests/support/reference_archive_reader.h"

#include <algorithm>
#include <cstddef>

namespace zep::test {
namespace {

// The stream's bits, most significant first, from the byte after the header.
class BitCursor {
 public:
  explicit BitCursor(const Bytes& bytes) : bytes_(bytes) {}
  // -1 past the end of the archive.
  int take() {
    if (mask_ == 0) {
      if (next_ >= bytes_.size()) return -1;
      byte_ = bytes_[next_++];
      mask_ = 0x80;
    }
    const int bit = (byte_ & mask_) != 0 ? 1 : 0;
    mask_ >>= 1;
    ++position_;
    return bit;
  }
  int field(int width) {
    int value = 0;
    for (int j = 0; j < width; ++j) {
      const int bit = take();
      if (bit < 0) return -1;
      value |= bit << j;
    }
    return value;
  }
  std::int64_t position() const { return position_; }
  // Whether every bit not taken yet is 0.
  bool restIsZero() const {
    if (mask_ != 0 && (byte_ & (2 * mask_ - 1)) != 0) return false;
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), bytes_.end(),
                       [](std::uint8_t byte) { return byte == 0; });
  }

 private:
  const Bytes& bytes_;
  std::size_t next_ = 8;  // the byte after the one being taken
  unsigned byte_ = 0;
  unsigned mask_ = 0;     // the next bit of byte_; 0 once it is used up
  std::int64_t position_ = 0;
};

}  // namespace

ReferenceArchive readReferenceArchive(const Bytes& archive) {
  ReferenceArchive result;
  if (archive.size() < 8) {
    result.fault = "shorter than the header";
    result.kind = ReferenceFault::SHORT_HEADER;
    return result;
  }
  result.originalSize = static_cast<std::int32_t>(std::uint32_t{archive[0]} | std::uint32_t{archive[1]} << 8 |
                                                  std::uint32_t{archive[2]} << 16 | std::uint32_t{archive[3]} << 24);
  result.lastNode = static_cast<std::int16_t>(archive[4] | archive[5] << 8);
  result.rootNode = static_cast<std::int16_t>(archive[6] | archive[7] << 8);
  if (result.lastNode < 0 || result.lastNode > 510 || result.rootNode < 0 || result.rootNode > result.lastNode) {
    result.fault = "header indexes out of range";
    result.kind = ReferenceFault::HEADER_RANGE;
    return result;
  }
  BitCursor bits(archive);
  for (int k = 0; k <= result.lastNode; ++k) {
    ReferenceRecord record;
    const int flag = bits.take();
    if (flag < 0) {
      result.fault = "archive ends inside the records";
      result.kind = ReferenceFault::RECORDS_CUT_OFF;
      return result;
    }
    record.leaf = flag == 1;
    if (record.leaf) {
      record.value = bits.field(8);
      if (record.value < 0) {
        result.fault = "archive ends inside record " + std::to_string(k);
        result.kind = ReferenceFault::RECORDS_CUT_OFF;
        return result;
      }
    } else {
      for (int* side : {&record.one, &record.zero}) {
        const int present = bits.take();
        if (present == 1) *side = bits.field(9);
        if (present < 0 || (present == 1 && *side < 0)) {
          result.fault = "archive ends inside record " + std::to_string(k);
          result.kind = ReferenceFault::RECORDS_CUT_OFF;
          return result;
        }
        if (present == 1 && *side > result.lastNode) {
          result.fault = "bad child link in record " + std::to_string(k);
          result.kind = ReferenceFault::CHILD_RANGE;
          return result;
        }
      }
    }
    result.records.push_back(record);
  }
  result.recordBits = bits.position();
  // Where each record's bits lead, and each leaf's value, in flat tables for
  // the walks: the record an inner record's 0 and 1 lead to (-1 for none)
  // at 2k and 2k + 1, and -1 for an inner record's value.
  std::vector<int> branch(2 * result.records.size());
  std::vector<int> leafValue(result.records.size());
  for (std::size_t k = 0; k < result.records.size(); ++k) {
    branch[2 * k] = result.records[k].zero;
    branch[2 * k + 1] = result.records[k].one;
    leafValue[k] = result.records[k].leaf ? result.records[k].value : -1;
  }
  for (std::int32_t n = 0; n < result.originalSize; ++n) {
    int node = result.rootNode;
    int steps = 0;
    while (leafValue[static_cast<std::size_t>(node)] < 0) {
      const int bit = bits.take();
      const int next = bit < 0 ? -1 : branch[2 * static_cast<std::size_t>(node) + static_cast<std::size_t>(bit)];
      // A walk without a cycle passes each record at most once, so it
      // reaches every record within lastNode steps.
      const bool endless = next >= 0 && ++steps > result.lastNode;
      if (next < 0 || endless) {
        result.fault = "bad code for byte " + std::to_string(n);
        result.kind = bit < 0 ? ReferenceFault::CODES_CUT_OFF
                      : endless ? ReferenceFault::ENDLESS_CODE
                                : ReferenceFault::ABSENT_BRANCH;
        return result;
      }
      node = next;
    }
    result.restored.push_back(static_cast<std::uint8_t>(leafValue[static_cast<std::size_t>(node)]));
  }
  result.totalBits = bits.position();
  result.completionBitsZero = bits.restIsZero();
  return result;
}

}  // namespace zep::test
