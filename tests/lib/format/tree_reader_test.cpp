// SPDX-License-Identifier: MIT
// The bit reader and the tree reader: bit order, field order, records back
// to back with no alignment, and bytes fetched only when their first bit is
// needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bit_stream.h"
#include "api/fault_texts.h"
#include "format/tree_reader.h"
#include "common/memory_io.h"
#include "shared/stop/run_stop.h"
#include "tests/support/archive_builder.h"
#include "tests/support/stop_message.h"

namespace zep {
namespace {

using test::Bytes;

struct Stream {
  explicit Stream(Bytes data) : bytes(std::move(data)), source(bytes), input(source), bits(input) {}
  Bytes bytes;
  MemorySource source;
  InputBlockReader input;
  BitReader bits;
};

std::string takeBits(BitReader& bits, int count) {
  std::string taken;
  for (int i = 0; i < count; ++i) taken += bits.readBit() != 0 ? '1' : '0';
  return taken;
}

TEST(BitReader, MostSignificantBitFirstAndFieldsLeastSignificantFirst) {
  Stream stream(Bytes{0x96, 0x41, 0x80, 0xFF});
  EXPECT_EQ(takeBits(stream.bits, 8), "10010110");
  // 0x41 taken as an 8-bit field reads its bits from the top: 0,1,0,0,0,0,0,1
  // is the value 2 + 128.
  EXPECT_EQ(stream.bits.readValue(8), 130);
  // 9-bit field across a byte boundary: 1, seven 0 bits, and the first bit
  // of the next byte (1, weight 256).
  EXPECT_EQ(stream.bits.readValue(9), 257);
  EXPECT_EQ(stream.bits.readValue(7), 127);
}

TEST(BitReader, EachBitIsOneOrZero) {
  Stream stream(Bytes{0xA5});
  std::vector<int> bits;
  for (int i = 0; i < 8; ++i) bits.push_back(stream.bits.readBit());
  EXPECT_EQ(bits, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST(BitReader, BlocksLoadOnlyWhenTheirFirstBitIsNeeded) {
  Bytes data(10001, 0);
  data[9999] = 0x01;
  data[10000] = 0x80;
  Stream stream(data);
  EXPECT_EQ(stream.input.blocksLoaded(), 0);
  (void)stream.bits.readBit();
  EXPECT_EQ(stream.input.blocksLoaded(), 1);
  const std::string first = takeBits(stream.bits, 10000 * 8 - 1);
  EXPECT_EQ(first.back(), '1') << "last bit of the first block";
  EXPECT_EQ(stream.input.blocksLoaded(), 1) << "no load before the next byte is needed";
  EXPECT_EQ(stream.bits.readBit(), 1);
  EXPECT_EQ(stream.input.blocksLoaded(), 2);
}

TEST(BitReader, ByteBeyondTheEndIsCutOff) {
  Stream stream(Bytes{0xAA});
  EXPECT_EQ(takeBits(stream.bits, 8), "10101010");
  EXPECT_TRUE(stream.bits.fault().ok());
  // Past the end only zero bits come, and the fault stays.
  EXPECT_EQ(takeBits(stream.bits, 9), "000000000") << "a bit past the end was taken";
  EXPECT_EQ(stream.bits.fault().fault, Fault::CUT_OFF);
  EXPECT_EQ(faultMessage(stream.bits.fault().fault), CUT_OFF_MESSAGE);
}

Bytes streamOf(const std::vector<test::TreeRecord>& records, const std::string& after) {
  test::StreamBits bits;
  test::appendRecords(bits, records);
  for (char c : after) bits.bit(c == '1');
  return bits.completed();
}

TEST(ReadTree, RecordsAsTheyStand) {
  using test::ABSENT;
  // A leaf of 65 (9 bits), an inner record with only a 1-child of 3 (12
  // bits), one with both children (21 bits), one with none (3 bits), a leaf
  // of 0; then the marker bits 1, 0, 1 that must follow the last record.
  Stream stream(streamOf({test::leafRecord(65), test::innerRecord(3, ABSENT), test::innerRecord(300, 4),
                          test::innerRecord(ABSENT, ABSENT), test::leafRecord(0)},
                         "101"));
  DecodeTree tree;
  readTree(stream.bits, 4, tree);
  const std::vector<std::int16_t> values(tree.nodeValue.begin(), tree.nodeValue.begin() + 6);
  const std::vector<std::int16_t> ones(tree.oneChild.begin(), tree.oneChild.begin() + 6);
  const std::vector<std::int16_t> zeros(tree.zeroChild.begin(), tree.zeroChild.begin() + 6);
  EXPECT_EQ(values, (std::vector<std::int16_t>{65, INNER_NODE, INNER_NODE, INNER_NODE, 0, 0}));
  EXPECT_EQ(ones, (std::vector<std::int16_t>{NO_NODE, 3, 300, NO_NODE, NO_NODE, 0}));
  EXPECT_EQ(zeros, (std::vector<std::int16_t>{NO_NODE, NO_NODE, 4, NO_NODE, NO_NODE, 0}));
  EXPECT_EQ(takeBits(stream.bits, 3), "101") << "the bits after the last record";
}

TEST(ReadTree, TheLeafAndInnerExamplesBitForBit) {
  // The leaf of 65 is 1,1,0,0,0,0,0,1,0; the inner record with 1-child 3 and
  // no 0-child is 0,1,1,1,0,0,0,0,0,0,0,0. Written out by hand here.
  Stream stream(Bytes{0b11000001, 0b00111000, 0b00000000});
  DecodeTree tree;
  readTree(stream.bits, 1, tree);
  EXPECT_EQ(tree.nodeValue[0], 65);
  EXPECT_EQ(tree.nodeValue[1], INNER_NODE);
  EXPECT_EQ(tree.oneChild[1], 3);
  EXPECT_EQ(tree.zeroChild[1], NO_NODE);
  EXPECT_EQ(stream.bits.handOff().untakenBits, 3) << "21 bits taken: five bits of the third byte";
}

TEST(ReadTree, RecordCountBounds) {
  {
    Stream stream(streamOf({test::leafRecord(7)}, "1"));
    DecodeTree tree;
    readTree(stream.bits, 0, tree);
    EXPECT_EQ(tree.nodeValue[0], 7);
    EXPECT_EQ(tree.nodeValue[1], 0) << "only node 0 is read";
    EXPECT_EQ(stream.bits.readBit(), 1) << "the bit after the record";
  }
  {
    Stream stream(Bytes{0xFF});
    DecodeTree tree;
    readTree(stream.bits, -1, tree);
    EXPECT_EQ(stream.input.blocksLoaded(), 0) << "no bit is taken";
  }
  {
    // 513 records: node 512 can be described.
    std::vector<test::TreeRecord> records(513, test::leafRecord(1));
    records[512] = test::leafRecord(200);
    Stream stream(streamOf(records, ""));
    DecodeTree tree;
    readTree(stream.bits, 512, tree);
    EXPECT_EQ(tree.nodeValue[511], 1);
    EXPECT_EQ(tree.nodeValue[512], 200);
  }
}

}  // namespace
}  // namespace zep
