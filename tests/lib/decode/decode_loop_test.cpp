// SPDX-License-Identifier: MIT
// The decode table and the table-driven decode loop against plain per-bit
// forms written here, over random trees (tests/support/code_trees.h):
// shallow ones, random shapes, and chains whose codes run to 41 bits and far
// past; runs in random pieces, windows that end on any bit, and absent
// branches at every depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decode/decode_loop.h"
#include "decode/decode_table.h"
#include "tests/support/code_trees.h"

namespace zep {
namespace {

using test::CodeTree;
using test::TreeShape;

class DecodeRuns : public ::testing::TestWithParam<test::TreeCase> {};

// Runs from the first code bit, in random pieces as the windowed restore asks
// for them, over the per-bit form's bytes and their zero pad, give back the
// input and take exactly its bits.
TEST_P(DecodeRuns, MatchThePerBitForm) {
  std::mt19937 random(test::seedOf(GetParam()));
  for (int round = 0; round < 20; ++round) {
    const test::CodedRound coded = test::drawCodedRound(random, GetParam());
    const DecodeTreeView view = coded.tree.view();
    const auto table = buildDecodeTable(view);
    std::vector<std::uint8_t> stream = coded.perBit;
    stream.resize(stream.size() + STREAM_PAD_BYTES, 0);
    const StreamSpan span{stream.data(), static_cast<std::uint64_t>(coded.perBit.size()) * 8};
    std::vector<std::uint8_t> decoded(coded.input.size() + RUN_OUT_SLACK);
    std::uint64_t position = static_cast<std::uint64_t>(coded.leadBits);
    std::size_t done = 0;
    while (done < coded.input.size()) {
      RunTask task;
      task.startBit = position;
      task.out = decoded.data() + done;
      task.room = static_cast<std::uint32_t>(std::min<std::size_t>(coded.input.size() - done, 1 + random() % 1500));
      const RunResult run = decodeRun(DecodeTables{*table, view}, span, task);
      ASSERT_EQ(run.fault, Fault::NONE);
      ASSERT_EQ(run.codes, task.room);
      position = run.endBit;
      done += task.room;
    }
    decoded.resize(coded.input.size());
    ASSERT_EQ(decoded, coded.input);
    EXPECT_EQ(position, coded.totalBits) << "bits taken must be counted exactly";
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, DecodeRuns, ::testing::ValuesIn(test::CODE_TREE_CASES));

// The decode table as one walk down the tree per entry and code gives it:
// the plain form of what buildDecodeTable makes from the codes.
struct PlainWalk {
  std::int16_t node;
  int taken;
  bool leaf, absent;
};

PlainWalk walkEntry(const CodeTree& tree, std::uint32_t prefix, int from) {
  std::int16_t node = tree.root;
  for (int position = from; position < DECODE_TABLE_BITS; ++position) {
    const bool one = ((prefix >> (DECODE_TABLE_BITS - 1 - position)) & 1u) != 0;
    const std::int16_t child = one ? tree.oneChild[node] : tree.zeroChild[node];
    if (child == NO_NODE) return {node, position + 1 - from, false, true};
    node = child;
    if (tree.nodeValue[node] < INNER_NODE) return {node, position + 1 - from, true, false};
  }
  return {node, DECODE_TABLE_BITS - from, false, false};
}

void expectPlainTable(const CodeTree& tree, const DecodeTable& table, const std::string& what) {
  for (std::uint32_t prefix = 0; prefix < DECODE_TABLE_SIZE; ++prefix) {
    SCOPED_TRACE(what + ", entry " + std::to_string(prefix));
    const PlainWalk first = walkEntry(tree, prefix, 0);
    const DecodeEntry& entry = table.single[prefix];
    const MultiEntry multi = table.multi[prefix];
    if (first.absent) {
      ASSERT_EQ(entry.kind, DecodeEntry::ABSENT);
      ASSERT_EQ(entry.length(), static_cast<unsigned>(first.taken));
      ASSERT_EQ(multi, MULTI_ABSENT | static_cast<MultiEntry>(first.taken));
      continue;
    }
    if (!first.leaf) {
      ASSERT_EQ(entry.kind, DecodeEntry::LONGER);
      ASSERT_EQ(entry.value, static_cast<std::uint16_t>(first.node));
      ASSERT_EQ(entry.length(), static_cast<unsigned>(DECODE_TABLE_BITS));
      ASSERT_EQ(multi, static_cast<MultiEntry>(first.node) << 16 | DECODE_TABLE_BITS);
      continue;
    }
    // Up to three whole codes in the entry's bits.
    std::vector<int> values{tree.nodeValue[first.node]}, lengths{first.taken};
    int taken = first.taken;
    while (values.size() < 3) {
      const PlainWalk next = walkEntry(tree, prefix, taken);
      if (!next.leaf) break;
      values.push_back(tree.nodeValue[next.node]);
      lengths.push_back(next.taken);
      taken += next.taken;
    }
    MultiEntry packed = 0;
    for (std::size_t k = 0; k < values.size(); ++k) packed |= static_cast<MultiEntry>(values[k]) << (8 * k);
    ASSERT_EQ(multi, packed << 8 | static_cast<MultiEntry>(values.size()) << 6 | static_cast<MultiEntry>(taken));
    if (values.size() == 1) {
      ASSERT_EQ(entry.kind, DecodeEntry::ONE);
      ASSERT_EQ(entry.value, values[0]);
      ASSERT_EQ(entry.length(), static_cast<unsigned>(lengths[0]));
    } else {
      ASSERT_EQ(entry.kind, DecodeEntry::TWO);
      ASSERT_EQ(entry.value, values[0] | values[1] << 8);
      ASSERT_EQ(entry.firstLength(), static_cast<unsigned>(lengths[0]));
      ASSERT_EQ(entry.length(), static_cast<unsigned>(lengths[0] + lengths[1]));
    }
  }
  std::size_t longest = 0;
  for (const auto& code : tree.codes) longest = std::max(longest, code.size());
  EXPECT_EQ(table.longestCode, static_cast<int>(longest)) << what;
}

// Drops one child of some inner nodes (never both), as a damaged but
// checked tree has them: the absent branches then lie at every depth.
CodeTree withAbsentBranches(std::mt19937& random, CodeTree tree) {
  for (std::size_t node = 0; node < tree.nodeValue.size(); ++node) {
    const bool bothChildren = tree.oneChild[node] != NO_NODE && tree.zeroChild[node] != NO_NODE;
    if (tree.nodeValue[node] < INNER_NODE || !bothChildren || random() % 4 != 0) continue;
    (random() % 2 != 0 ? tree.oneChild : tree.zeroChild)[node] = NO_NODE;
  }
  for (auto& code : tree.codes) code.clear();
  std::vector<int> path;
  tree.assign(tree.root, path);
  return tree;
}

// The table made from the codes against one walk per entry, over codes of
// every length from 1 bit to well past the table's 12 (chains of up to 254
// bits), full trees and trees with absent branches.
TEST(DecodeTable, FromTheCodesAsTheWalksGiveIt) {
  struct Kind {
    int leaves;
    TreeShape shape;
    bool absentBranches;
  };
  const Kind kinds[] = {{1, TreeShape::RANDOM, false},      {2, TreeShape::RANDOM, false},
                        {3, TreeShape::CHAIN, false},       {13, TreeShape::CHAIN, false},
                        {14, TreeShape::CHAIN, false},      {42, TreeShape::CHAIN, false},
                        {255, TreeShape::CHAIN, false},     {40, TreeShape::RANDOM, false},
                        {256, TreeShape::RANDOM, false},    {256, TreeShape::BALANCED, false},
                        {200, TreeShape::BALANCED, false},  {40, TreeShape::RANDOM, true},
                        {256, TreeShape::RANDOM, true},     {42, TreeShape::CHAIN, true},
                        {256, TreeShape::BALANCED, true}};
  std::mt19937 random(2024);
  for (const Kind& kind : kinds) {
    for (int round = 0; round < 4; ++round) {
      CodeTree tree = test::makeCodeTree(random, kind.leaves, kind.shape);
      if (kind.absentBranches) tree = withAbsentBranches(random, tree);
      const auto table = buildDecodeTable(tree.view());
      const std::string what = std::to_string(kind.leaves) + " leaves, shape " +
                               std::to_string(static_cast<int>(kind.shape)) + (kind.absentBranches ? ", absent" : "");
      expectPlainTable(tree, *table, what);
      EXPECT_EQ(table->allEightBits, kind.shape == TreeShape::BALANCED && kind.leaves == 256 && !kind.absentBranches)
          << what;
      EXPECT_EQ(table->oneValue, kind.leaves == 1) << what;
      if (table->allEightBits) {
        for (int value = 0; value < 256; ++value) {
          int code = 0;
          for (int bit : tree.codes[value]) code = code * 2 + bit;
          ASSERT_EQ(table->byteValue[static_cast<std::size_t>(code)], value) << what;
        }
      }
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// A window that ends at bit `cut` of the stream, as one refilled while input
// arrives: the run must take every code that ends at or before the cut (one
// that ends exactly there included) and stop on the first that crosses it,
// although the stream's next bits lie right after it in memory; the window
// moved to that code's byte, with the rest of the stream behind it, must
// then give the remaining codes. Over every cut for codes of up to 41 bits,
// and every few bits for codes of hundreds.
TEST(DecodeLoop, WindowsThatEndAnywhereGiveTheWholeStream) {
  struct Kind {
    int leaves;
    TreeShape shape;
    int cutStep;
  };
  const Kind kinds[] = {{40, TreeShape::RANDOM, 1}, {42, TreeShape::CHAIN, 1}, {256, TreeShape::BALANCED, 1},
                        {1, TreeShape::RANDOM, 1},  {200, TreeShape::CHAIN, 13}};
  std::mt19937 random(77);
  for (const Kind& kind : kinds) {
    const CodeTree tree = test::makeCodeTree(random, kind.leaves, kind.shape);
    const auto table = buildDecodeTable(tree.view());
    const DecodeTables tables{*table, tree.view()};
    const std::vector<std::uint8_t> input = test::inputOfLeaves(random, tree, 200);
    const int leadBits = 5;
    std::uint64_t totalBits = 0;
    std::vector<std::uint8_t> stream = test::encodePerBit(tree, input, leadBits, totalBits);
    const std::size_t realBytes = stream.size();
    stream.resize(realBytes + STREAM_PAD_BYTES, 0xA5);
    // Where each code ends.
    std::vector<std::uint64_t> ends;
    std::uint64_t bit = leadBits;
    for (const std::uint8_t value : input) ends.push_back(bit += tree.codes[value].size());
    for (std::uint64_t cut = leadBits; cut <= totalBits; cut += static_cast<std::uint64_t>(kind.cutStep)) {
      SCOPED_TRACE(std::to_string(kind.leaves) + " leaves, cut at bit " + std::to_string(cut));
      std::vector<std::uint8_t> out(input.size() + RUN_OUT_SLACK);
      RunTask task;
      task.startBit = leadBits;
      task.out = out.data();
      task.room = static_cast<std::uint32_t>(input.size());
      const RunResult first = decodeRun(tables, StreamSpan{stream.data(), cut}, task);
      const auto whole = static_cast<std::uint32_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
      ASSERT_EQ(first.codes, whole);
      ASSERT_EQ(first.endBit, whole == 0 ? leadBits : ends[whole - 1]);
      ASSERT_EQ(first.fault, whole == input.size() ? Fault::NONE : Fault::CUT_OFF);
      // The window moved on: from the stopped code's byte, the rest behind it.
      std::vector<std::uint8_t> moved(stream.begin() + static_cast<std::ptrdiff_t>(first.endBit / 8),
                                      stream.begin() + static_cast<std::ptrdiff_t>(realBytes));
      moved.resize(moved.size() + STREAM_PAD_BYTES, 0x5A);
      task.startBit = first.endBit % 8;
      task.out += first.codes;
      task.room -= first.codes;
      const StreamSpan rest{moved.data(), totalBits - first.endBit / 8 * 8};
      const RunResult second = decodeRun(tables, rest, task);
      ASSERT_EQ(second.fault, Fault::NONE);
      ASSERT_EQ(first.codes + second.codes, input.size());
      ASSERT_EQ(first.endBit / 8 * 8 + second.endBit, totalBits);
      out.resize(input.size());
      ASSERT_EQ(out, input);
    }
  }
}

// A code that leads to a missing branch, deep in a long stream of valid
// codes and at every depth the trees have (within the table, past it, far
// past it): a run must store the codes before it and stop on its first bit
// with ABSENT_CHILD, alone and beside two other runs.
TEST(DecodeLoop, AbsentBranchesStopOnTheirCode) {
  std::mt19937 random(91);
  const std::pair<int, TreeShape> kinds[] = {{40, TreeShape::RANDOM}, {42, TreeShape::CHAIN}, {256, TreeShape::RANDOM}, {120, TreeShape::CHAIN}};
  for (const auto& [leaves, shape] : kinds) {
    for (int round = 0; round < 6; ++round) {
      const CodeTree tree = withAbsentBranches(random, test::makeCodeTree(random, leaves, shape));
      // The paths that end in a missing branch.
      std::vector<std::vector<int>> absentPaths;
      std::vector<std::pair<std::int16_t, std::vector<int>>> pending{{tree.root, {}}};
      while (!pending.empty()) {
        auto [node, path] = pending.back();
        pending.pop_back();
        if (!path.empty() && tree.nodeValue[node] < INNER_NODE) continue;
        for (int bit = 0; bit < 2; ++bit) {
          std::vector<int> longer = path;
          longer.push_back(bit);
          const std::int16_t child = bit ? tree.oneChild[node] : tree.zeroChild[node];
          if (child == NO_NODE) {
            absentPaths.push_back(longer);
          } else {
            pending.emplace_back(child, longer);
          }
        }
      }
      if (absentPaths.empty()) continue;
      std::vector<std::uint8_t> leafValues;
      for (int v = 0; v < 256; ++v) {
        if (!tree.codes[v].empty()) leafValues.push_back(static_cast<std::uint8_t>(v));
      }
      const std::vector<int>& bad = absentPaths[random() % absentPaths.size()];
      // 3,000 valid codes, the bad one, 200 more.
      const std::size_t badAt = 3000;
      std::vector<int> bits;
      std::vector<std::uint8_t> before;
      for (std::size_t k = 0; k < badAt + 200; ++k) {
        if (k == badAt) bits.insert(bits.end(), bad.begin(), bad.end());
        const std::uint8_t value = leafValues[random() % leafValues.size()];
        if (k < badAt) before.push_back(value);
        bits.insert(bits.end(), tree.codes[value].begin(), tree.codes[value].end());
      }
      std::uint64_t badBit = 0;
      for (const std::uint8_t value : before) badBit += tree.codes[value].size();
      std::vector<std::uint8_t> stream((bits.size() + 7) / 8 + STREAM_PAD_BYTES, 0);
      for (std::size_t k = 0; k < bits.size(); ++k) {
        if (bits[k] != 0) stream[k / 8] = static_cast<std::uint8_t>(stream[k / 8] | (0x80u >> (k % 8)));
      }
      const auto table = buildDecodeTable(tree.view());
      const DecodeTables tables{*table, tree.view()};
      const StreamSpan span{stream.data(), static_cast<std::uint64_t>(bits.size())};
      SCOPED_TRACE(std::to_string(leaves) + " leaves, missing branch at depth " + std::to_string(bad.size()));
      std::vector<std::vector<std::uint8_t>> outs(3, std::vector<std::uint8_t>(badAt + 200 + RUN_OUT_SLACK));
      std::array<RunTask, 3> tasks;
      for (std::size_t k = 0; k < tasks.size(); ++k) {
        tasks[k].out = outs[k].data();
        tasks[k].room = static_cast<std::uint32_t>(badAt + 200);
      }
      std::array<RunResult, 3> results;
      results[0] = decodeRun(tables, span, tasks[0]);
      decodeRunsSideBySide(tables, span, tasks.data() + 1, results.data() + 1, 2);
      for (std::size_t k = 0; k < results.size(); ++k) {
        ASSERT_EQ(results[k].fault, Fault::ABSENT_CHILD) << "run " << k;
        ASSERT_EQ(results[k].codes, badAt) << "run " << k;
        ASSERT_EQ(results[k].endBit, badBit) << "run " << k;
        ASSERT_TRUE(std::equal(before.begin(), before.end(), outs[k].begin())) << "run " << k;
      }
    }
  }
}

TEST(DecodeLoop, AbsentChildStops) {
  // Root with only a 1 child: a 0 bit takes the absent side.
  CodeTree tree;
  const std::int16_t leaf = tree.add(65, NO_NODE, NO_NODE);
  tree.root = tree.add(INNER_NODE, leaf, NO_NODE);
  const auto table = buildDecodeTable(tree.view());
  std::vector<std::uint8_t> stream(1 + STREAM_PAD_BYTES, 0);
  stream[0] = 0xE0;
  std::vector<std::uint8_t> out(4 + RUN_OUT_SLACK);
  RunTask task;
  task.out = out.data();
  task.room = 4;
  const RunResult run = decodeRun(DecodeTables{*table, tree.view()}, StreamSpan{stream.data(), 8}, task);
  EXPECT_EQ(run.fault, Fault::ABSENT_CHILD);
  EXPECT_EQ(run.codes, 3u);
  EXPECT_EQ(run.endBit, 3u);
  EXPECT_EQ(out[0], 65);
  EXPECT_EQ(out[2], 65);
}

}  // namespace
}  // namespace zep
