// The tests' own archive reader.
#include "tests/support/reference_archive_reader.h"

namespace zep::test {
namespace {

class BitCursor {
 public:
  explicit BitCursor(const Bytes& bytes) : bytes_(bytes) {}
  // -1 past the end of the archive.
  int take() {
    const std::int64_t byte = 8 + position_ / 8;
    if (byte >= static_cast<std::int64_t>(bytes_.size())) return -1;
    const int bit = (bytes_[static_cast<std::size_t>(byte)] >> (7 - position_ % 8)) & 1;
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

 private:
  const Bytes& bytes_;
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
  for (std::int32_t n = 0; n < result.originalSize; ++n) {
    int node = result.rootNode;
    int steps = 0;
    while (!result.records[static_cast<std::size_t>(node)].leaf) {
      const int bit = bits.take();
      const ReferenceRecord& inner = result.records[static_cast<std::size_t>(node)];
      const int next = bit == 1 ? inner.one : bit == 0 ? inner.zero : -1;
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
    result.restored.push_back(static_cast<std::uint8_t>(result.records[static_cast<std::size_t>(node)].value));
  }
  result.totalBits = bits.position();
  bool zero = true;
  for (int bit = bits.take(); bit >= 0; bit = bits.take()) zero = zero && bit == 0;
  result.completionBitsZero = zero;
  return result;
}

}  // namespace zep::test
