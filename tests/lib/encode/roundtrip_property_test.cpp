// SPDX-License-Identifier: MIT
// Archives of many random inputs, read back with the tests' own bit-by-bit
// reader: every input comes back, and the archive's shape is what its byte
// values call for.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/memory_compressor.h"
#include "tests/support/reference_archive_reader.h"

namespace zep::test {
namespace {

// Generates byte strings whose value distribution is steered by a spread, compresses each in
// memory and decodes the archive with an independent reader. The decoded bytes must equal the
// input, and the sizes, node count and leaves must follow from the number of distinct values. One
// seeded generator runs through every case, so adding or reordering cases changes all later
// inputs.
enum class Spread { Uniform, Skewed, SingleValue, AllValues, FewValues };

Bytes randomInput(Spread spread, std::size_t size, std::mt19937& random) {
  Bytes bytes(size);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::geometric_distribution<int> steep(0.3);
  const int single = anyByte(random);
  std::vector<int> few;
  // Draws may repeat, so fewer than five distinct values can result.
  for (int i = 0; i < 5; ++i) few.push_back(anyByte(random));
  for (std::size_t i = 0; i < size; ++i) {
    int value = 0;
    switch (spread) {
      case Spread::Uniform: value = anyByte(random); break;
      // 37 is odd, so draws below 256 land on different bytes: with single = 250, a draw of 2
      // gives 324 % 256 = 68.
      case Spread::Skewed: value = (steep(random) * 37 + single) % 256; break;
      case Spread::SingleValue: value = single; break;
      // The first 256 positions take each value once, which needs a size of at least 256.
      case Spread::AllValues: value = i < 256 ? static_cast<int>(i) : anyByte(random); break;
      case Spread::FewValues: value = few[static_cast<std::size_t>(anyByte(random)) % few.size()]; break;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  if (spread == Spread::AllValues) std::shuffle(bytes.begin(), bytes.end(), random);
  return bytes;
}

TEST(CompressorRoundTrip, RandomInputsComeBackFromTheirArchives) {
  std::mt19937 random(20261220);
  const std::vector<std::size_t> sizes = {1, 2, 7, 255, 1023, 1024, 1025, 4999, 5000, 5001, 9999, 10000, 10001, 20000};
  const std::vector<std::pair<Spread, std::string>> spreads = {
      {Spread::Uniform, "uniform"},       {Spread::Skewed, "skewed"},     {Spread::SingleValue, "single value"},
      {Spread::AllValues, "all values"}, {Spread::FewValues, "few values"}};
  for (const auto& [spread, spreadName] : spreads) {
    for (std::size_t size : sizes) {
      if (spread == Spread::AllValues && size < 256) continue;
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(spreadName + ", " + std::to_string(size) + " bytes, round " + std::to_string(round));
        const Bytes input = randomInput(spread, size, random);
        const MemoryCompression result = compressInMemory(input);
        const ReferenceArchive read = readReferenceArchive(result.archive);
        ASSERT_EQ(read.fault, "");
        ASSERT_EQ(read.restored, input);
        EXPECT_EQ(read.originalSize, static_cast<std::int32_t>(size));
        // The extra byte is there even when the bits end on a byte boundary: three equal bytes
        // give 21 + 3 = 24 bits, so 8 + 3 + 1 = 12.
        EXPECT_EQ(static_cast<std::int64_t>(result.archive.size()), 8 + read.totalBits / 8 + 1);
        EXPECT_EQ(result.archiveLength, static_cast<std::int64_t>(result.archive.size()));
        EXPECT_TRUE(read.completionBitsZero);

        const std::set<int> occurring(input.begin(), input.end());
        const int m = static_cast<int>(occurring.size());
        // m leaves need m - 1 joins, so indexes end at 2m - 2; a lone leaf still gets a parent,
        // hence 1.
        EXPECT_EQ(read.lastNode, m == 1 ? 1 : 2 * m - 2);
        EXPECT_EQ(read.recordBits, m == 1 ? 21 : 30 * m - 21);
        std::set<int> leafValues;
        for (const ReferenceRecord& record : read.records) {
          if (record.leaf) {
            // Comparing sets alone would hide a repeated leaf.
            EXPECT_TRUE(leafValues.insert(record.value).second) << "two leaves for " << record.value;
          }
        }
        EXPECT_EQ(leafValues, occurring);
        EXPECT_FALSE(read.records[static_cast<std::size_t>(read.rootNode)].leaf);
      }
    }
  }
}

}  // namespace
}  // namespace zep::test
