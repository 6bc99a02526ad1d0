// SPDX-License-Identifier: MIT
// The word-packed encoder against the plain per-bit form, over random trees
// (tests/support/code_trees.h): shallow ones, random shapes, and chains whose
// codes run to 41 bits, coded in random pieces with the weighing form beside
// it; and the weight of counts, which tells counts that differ apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "encode/byte_histogram.h"
#include "encode/packed_codes.h"
#include "tests/support/code_trees.h"

namespace zep {
namespace {

class PackedCodes : public ::testing::TestWithParam<test::TreeCase> {};

TEST_P(PackedCodes, MatchThePerBitForm) {
  std::mt19937 random(test::seedOf(GetParam()));
  for (int round = 0; round < 20; ++round) {
    const test::CodedRound coded = test::drawCodedRound(random, GetParam());
    PackedCodeTable codes{};
    int maxLength = 0;
    for (int v = 0; v < 256; ++v) {
      const auto& code = coded.tree.codes[v];
      if (code.empty()) continue;
      if (code.size() > static_cast<std::size_t>(MAX_CODE_BITS)) GTEST_SKIP() << "tree deeper than the tables";
      std::uint64_t bits = 0;
      for (int bit : code) bits = bits * 2 + static_cast<std::uint64_t>(bit);
      codes[v] = packCode(bits, static_cast<int>(code.size()));
      maxLength = std::max(maxLength, static_cast<int>(code.size()));
    }

    // Encode in random pieces, as the pass does block by block, and beside
    // it the weighing form, in the same pieces.
    std::vector<std::uint8_t> encoded(coded.input.size() * MAX_CODE_BITS / 8 + 64);
    std::vector<std::uint8_t> weighedCodes(encoded.size());
    BitContainer container;
    std::size_t written = 0;
    for (int k = 0; k < coded.leadBits; ++k) {
      container.bits |= std::uint64_t(k & 1) << (63 - container.count);
      ++container.count;
    }
    BitContainer weighedContainer = container;
    std::size_t weighedWritten = 0;
    std::uint64_t weight = 0;
    for (std::size_t at = 0; at < coded.input.size();) {
      const std::size_t piece = std::min<std::size_t>(coded.input.size() - at, 1 + random() % 1500);
      written += encodeBytes(coded.input.data() + at, piece, codes, maxLength, container, encoded.data() + written);
      weighedWritten += encodeAndWeigh(coded.input.data() + at, piece, codes, maxLength, weighedContainer,
                                       weighedCodes.data() + weighedWritten, weight);
      at += piece;
    }
    ASSERT_LT(container.count, 8u);
    encoded[written++] = static_cast<std::uint8_t>(container.bits >> 56);
    encoded.resize(written);
    ASSERT_EQ(encoded, coded.perBit) << "round " << round << " max code length " << maxLength;
    ASSERT_EQ(weighedWritten + 1, written);
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end() - 1, weighedCodes.begin()));
    EXPECT_EQ(weighedContainer.bits, container.bits);
    EXPECT_EQ(weighedContainer.count, container.count);
    ByteHistogram histogram;
    histogram.add(coded.input.data(), coded.input.size());
    ByteCounts counts{};
    histogram.addTo(counts);
    EXPECT_EQ(weight, weightOf(counts));
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, PackedCodes, ::testing::ValuesIn(test::CODE_TREE_CASES));

// Counts that differ weigh differently: values gained or lost, moved
// between values, and moved in large powers of two (where a sum modulo 2^64
// is at its weakest), from counts of every size.
TEST(CountWeights, TellCountsThatDifferApart) {
  struct Change {
    const char* what;
    std::vector<std::pair<int, std::int64_t>> deltas;  // value, change of its count
  };
  const std::vector<Change> changes = {
      {"one more", {{'a', 1}}},
      {"one less", {{'a', -1}}},
      {"one of a value never counted", {{1, 1}}},
      {"one moved to another value", {{'a', -1}, {'b', 1}}},
      {"two moved", {{'a', -2}, {'b', 2}}},
      {"2^30 moved", {{'a', -(std::int64_t{1} << 30)}, {'b', std::int64_t{1} << 30}}},
      {"moved round three values", {{'a', -1}, {'b', 1}, {'c', -1}, {0xFF, 1}}},
      {"2^31 of each of 255 values to the last", {}},
  };
  ByteCounts start{};
  for (int v = 0; v < BYTE_VALUES; ++v) start[static_cast<std::size_t>(v)] = (std::uint64_t{1} << 31) + 7 * v;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ByteCounts changed = start;
    if (change.deltas.empty()) {
      for (int v = 0; v + 1 < BYTE_VALUES; ++v) changed[static_cast<std::size_t>(v)] -= std::uint64_t{1} << 31;
      changed[BYTE_VALUES - 1] += std::uint64_t{255} << 31;
    }
    for (const auto& [value, delta] : change.deltas) {
      changed[static_cast<std::size_t>(value)] += static_cast<std::uint64_t>(delta);
    }
    EXPECT_NE(weightOf(changed), weightOf(start));
  }
}

}  // namespace
}  // namespace zep
