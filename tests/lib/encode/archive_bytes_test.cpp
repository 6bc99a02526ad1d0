// SPDX-License-Identifier: MIT
// Archives zep-up's core writes for small fixed inputs, byte for byte (the
// worked examples of docs/format.md among them), the record counts of the
// largest tree, the tests' reader telling zero completion bits apart, and
// the stream's words in the archive's byte order whatever the machine's.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/bit_stream.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

Bytes repeated(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

struct ArchiveFixture {
  std::string name;
  Bytes input;
  Bytes expected;  // the whole archive
};

// The fast loops of both directions move the stream eight bytes at a time:
// its first byte is the top of the word on a machine of either byte order.
TEST(StreamWords, AreBigEndianOnEveryMachine) {
  const std::uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(loadBigEndian(bytes), 0x0123456789ABCDEFu);
  EXPECT_EQ(loadBigEndian(bytes + 1), 0x23456789ABCDEFF0u) << "an unaligned load";
  // Stream bit 12 is bit 3 of byte 1: the peek starts with its nibble 3.
  EXPECT_EQ(peekBits(bytes, 12) >> 60, 0x3u);
  std::uint8_t stored[9] = {};
  storeBigEndian(stored + 1, 0x0123456789ABCDEFu);
  EXPECT_EQ(Bytes(stored, stored + 9), (Bytes{0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(CompressorArchive, FixedInputsGiveTheirExactArchives) {
  const std::vector<ArchiveFixture> fixtures = {
      {"single 0x41", {0x41}, {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x14}},
      {"0x41 0x42", {0x41, 0x42}, {0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x60, 0x14, 0x06, 0x0A, 0x85, 0x00}},
      {"0x42 0x41 (order does not matter)",
       {0x42, 0x41},
       {0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x60, 0x14, 0x06, 0x0A, 0x84, 0x80}},
      {"0x41 three times: T a multiple of 8", {0x41, 0x41, 0x41}, {0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x17, 0x00}},
      {"ten bytes",
       {0x61, 0x61, 0x61, 0x61, 0x61, 0x62, 0x62, 0x63, 0x20, 0x64},
       {0x0A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x60, 0x16, 0x04, 0x11, 0xC0, 0x48, 0x18, 0x66, 0x81, 0x00,
        0x51, 0x9E, 0x04, 0x41, 0xC6, 0x93, 0x7D, 0x44, 0x80}},
  };
  for (const ArchiveFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const MemoryCompression result = compressInMemory(fixture.input);
    EXPECT_EQ(result.archive, fixture.expected);
    EXPECT_EQ(result.archiveLength, static_cast<std::int64_t>(fixture.expected.size()));
  }
}

// The format document's examples: each line "input    TEXT" paired with the
// next line "archive  HEX HEX ...".
std::vector<std::pair<Bytes, Bytes>> documentedExamples(const std::string& document) {
  std::vector<std::pair<Bytes, Bytes>> examples;
  std::istringstream lines(document);
  std::string line;
  std::optional<Bytes> input;
  while (std::getline(lines, line)) {
    if (line.rfind("input    ", 0) == 0) input = bytesOf(line.substr(9));
    if (line.rfind("archive  ", 0) != 0 || !input) continue;
    std::istringstream hex(line.substr(9));
    Bytes archive;
    for (std::string pair; hex >> pair;) archive.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
    examples.emplace_back(*input, archive);
    input.reset();
  }
  return examples;
}

TEST(CompressorArchive, TheFormatDocumentsExamplesAreWhatZepUpWrites) {
  const Bytes document = readFile(std::string(ZEP_SOURCE_DIR) + "/docs/format.md");
  const auto examples = documentedExamples(std::string(document.begin(), document.end()));
  ASSERT_FALSE(examples.empty()) << "docs/format.md lost its input and archive lines";
  for (const auto& [input, archive] : examples) {
    SCOPED_TRACE(std::string(input.begin(), input.end()));
    EXPECT_EQ(compressInMemory(input).archive, archive);
    EXPECT_EQ(readReferenceArchive(archive).restored, input);
  }
}

struct ShapeFixture {
  std::string name;
  Bytes input;
  Bytes headerPrefix;  // the first header bytes
  int lastNode;
  int leafRecords;
  std::int64_t recordBits;
};

TEST(CompressorArchive, HeaderAndRecordCounts) {
  Bytes mixed70000;
  for (int i = 0; i < 70000; ++i) mixed70000.push_back(static_cast<std::uint8_t>((i * 7) % 13 == 0 ? 'x' : 'a' + i % 5));
  const std::vector<ShapeFixture> fixtures = {
      {"all 256 values", everyValue(1), {0x00, 0x01, 0x00, 0x00}, 510, 256, 7659},
      {"70000 bytes of six values", mixed70000, {0x70, 0x11, 0x01, 0x00}, 10, 6, 30 * 6 - 21},
      {"70000 bytes of one value", repeated(0x00, 70000), {0x70, 0x11, 0x01, 0x00}, 1, 1, 21},
  };
  for (const ShapeFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const MemoryCompression result = compressInMemory(fixture.input);
    ASSERT_GE(result.archive.size(), 8U);
    EXPECT_EQ(Bytes(result.archive.begin(), result.archive.begin() + 4), fixture.headerPrefix);
    const ReferenceArchive read = readReferenceArchive(result.archive);
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.lastNode, fixture.lastNode);
    EXPECT_EQ(static_cast<int>(read.records.size()), fixture.lastNode + 1);
    int leaves = 0;
    for (const ReferenceRecord& record : read.records) leaves += record.leaf ? 1 : 0;
    EXPECT_EQ(leaves, fixture.leafRecords);
    EXPECT_EQ(read.recordBits, fixture.recordBits);
    EXPECT_EQ(read.restored, fixture.input);
    EXPECT_EQ(static_cast<std::int64_t>(result.archive.size()), 8 + read.totalBits / 8 + 1);
  }
}

TEST(CompressorArchive, OneValueGivesOneBitPerByte) {
  // 21 record bits, then n one-bits, then zero bits up to the byte's end.
  for (std::size_t n : {1U, 3U, 11U, 1000U}) {
    SCOPED_TRACE(n);
    const MemoryCompression result = compressInMemory(repeated(0x00, n));
    const std::size_t total = 21 + n;
    ASSERT_EQ(result.archive.size(), 8 + total / 8 + 1);
    for (std::size_t bit = 21; bit < (result.archive.size() - 8) * 8; ++bit) {
      const int value = (result.archive[8 + bit / 8] >> (7 - bit % 8)) & 1;
      ASSERT_EQ(value, bit < total ? 1 : 0) << "bit " << bit;
    }
  }
}

TEST(CompressorArchive, ByteValueZeroHasAnAllZeroLeafField) {
  // Values 0 and 1 once each: records inner, leaf 0, leaf 1.
  const MemoryCompression result = compressInMemory({0x00, 0x01});
  const ReferenceArchive read = readReferenceArchive(result.archive);
  ASSERT_EQ(read.fault, "");
  ASSERT_EQ(read.records.size(), 3U);
  EXPECT_TRUE(read.records[1].leaf);
  EXPECT_EQ(read.records[1].value, 0);
  EXPECT_EQ(read.records[2].value, 1);
  EXPECT_EQ(read.restored, (Bytes{0x00, 0x01}));
}

TEST(CompressorArchive, TheReferenceReaderSeesAnyOneBitAfterTheCodes) {
  // "single 0x41": 21 record bits and a 1-bit code, so the last byte (0x14)
  // ends with two completion bits.
  const Bytes archive = {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x14};
  struct Case {
    const char* name;
    Bytes bytes;
    bool zero;
  };
  Bytes lastBitSet = archive;
  lastBitSet.back() |= 0x01;
  Bytes firstCompletionBitSet = archive;
  firstCompletionBitSet.back() |= 0x02;
  Bytes zeroAfter = archive;
  zeroAfter.insert(zeroAfter.end(), {0x00, 0x00});
  Bytes oneAfter = archive;
  oneAfter.insert(oneAfter.end(), {0x00, 0x80});
  for (const Case& c : std::vector<Case>{{"as written", archive, true},
                                         {"last completion bit set", lastBitSet, false},
                                         {"first completion bit set", firstCompletionBitSet, false},
                                         {"zero bytes after it", zeroAfter, true},
                                         {"a one bit in a byte after it", oneAfter, false}}) {
    SCOPED_TRACE(c.name);
    const ReferenceArchive read = readReferenceArchive(c.bytes);
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.totalBits, 22);
    EXPECT_EQ(read.restored, Bytes{0x41});
    EXPECT_EQ(read.completionBitsZero, c.zero);
  }
}

}  // namespace
}  // namespace zep::test
