// SPDX-License-Identifier: MIT
// The library's archives against the tests' own writer, which shares no code
// with it: byte for byte the same for inputs whose counts tie everywhere the
// tree construction has to choose (equal leaves, a joined node as heavy as a
// leaf, lists of two in either order, deep chains) and for random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference_encoder.h"
#include "zep/zep.hpp"

namespace zep::test {
namespace {

// One input per count list: counts[i] copies of byte value values[i],
// shuffled (the order changes the codes' sequence, not the tree).
Bytes inputOfCounts(const std::vector<int>& values, const std::vector<std::int64_t>& counts, std::mt19937& random) {
  Bytes input;
  for (std::size_t i = 0; i < values.size(); ++i) input.insert(input.end(), static_cast<std::size_t>(counts[i]), static_cast<std::uint8_t>(values[i]));
  std::shuffle(input.begin(), input.end(), random);
  return input;
}

std::vector<int> firstValues(int count, int step = 1) {
  std::vector<int> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = (i * step) % 256;
  return values;
}

Bytes libraryArchive(const Bytes& input) {
  std::vector<std::uint8_t> archive;
  const Status done = compressBuffer(input, archive);
  EXPECT_TRUE(done.ok()) << done.message();
  return archive;
}

TEST(ReferenceEncoder, WritesTheWorkedExamples) {
  const Bytes abacaba = {0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x60,
                         0x14, 0x06, 0x09, 0xc0, 0x48, 0x14, 0x2e, 0x15, 0x96};
  const Bytes aaa = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x60, 0x0c, 0x17, 0x00};
  EXPECT_EQ(encodeReference(Bytes{'A', 'B', 'A', 'C', 'A', 'B', 'A'}).archive, abacaba);
  EXPECT_EQ(encodeReference(Bytes{'A', 'A', 'A'}).archive, aaa);
  EXPECT_EQ(encodeReference(Bytes{}).refusal, ReferenceRefusal::EMPTY_INPUT);
}

TEST(ReferenceEncoder, AgreesWithTheLibraryWhereWeightsTie) {
  std::mt19937 random(20261221);
  struct Case {
    std::string title;
    std::vector<int> values;
    std::vector<std::int64_t> counts;
  };
  std::vector<Case> cases = {
      {"two values, the lighter first", {10, 20}, {1, 5}},
      {"two values, the heavier first", {10, 20}, {5, 1}},
      {"two equal values", {200, 3}, {4, 4}},
      {"three equal", {1, 2, 3}, {1, 1, 1}},
      {"a joined pair as heavy as the next leaf", {7, 8, 9}, {1, 1, 2}},
      {"the joined pair ahead in value order", {9, 7, 8}, {1, 1, 2}},
      {"powers of two", firstValues(12), {1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}},
      {"powers of two, values reversed", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}},
      {"pairs of equal counts", firstValues(10, 25), {3, 3, 6, 6, 12, 12, 24, 24, 48, 48}},
      {"two subtrees as heavy as a leaf", {0, 1, 2, 3, 4}, {1, 1, 1, 1, 4}},
      {"two subtrees joined before a leaf", {4, 3, 2, 1, 0}, {1, 1, 1, 1, 4}},
  };
  for (const int n : {4, 5, 17, 100, 255, 256}) cases.push_back({std::to_string(n) + " equal values", firstValues(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 3)});
  // Fibonacci counts give the deepest tree for their total: a code of 25 bits.
  std::vector<std::int64_t> fibonacci = {1, 1};
  while (fibonacci.size() < 26) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  cases.push_back({"Fibonacci counts", firstValues(26, 7), fibonacci});
  std::vector<std::int64_t> reversed(fibonacci.rbegin(), fibonacci.rend());
  cases.push_back({"Fibonacci counts, values reversed", firstValues(26, 7), reversed});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Bytes input = inputOfCounts(c.values, c.counts, random);
    const ReferenceEncoding reference = encodeReference(input);
    ASSERT_EQ(reference.refusal, ReferenceRefusal::NONE);
    EXPECT_EQ(libraryArchive(input), reference.archive);
  }
  EXPECT_EQ(encodeReference(inputOfCounts(firstValues(26, 7), fibonacci, random)).longestCode, 25);
}

TEST(ReferenceEncoder, AgreesWithTheLibraryOnRandomCounts) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    const int distinct = std::uniform_int_distribution<int>(1, 256)(random);
    std::vector<int> values(256);
    std::iota(values.begin(), values.end(), 0);
    std::shuffle(values.begin(), values.end(), random);
    values.resize(static_cast<std::size_t>(distinct));
    // Small counts from a narrow range, so that many weights tie.
    const int range = std::uniform_int_distribution<int>(1, round % 3 == 0 ? 3 : 40)(random);
    std::vector<std::int64_t> counts(values.size());
    for (std::int64_t& count : counts) count = std::uniform_int_distribution<int>(1, range)(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(distinct) + " values");
    const Bytes input = inputOfCounts(values, counts, random);
    ASSERT_EQ(libraryArchive(input), encodeReference(input).archive);
  }
}

}  // namespace
}  // namespace zep::test
