// SPDX-License-Identifier: MIT
// Sorting, joining, code assignment and renumbering on the node table, for
// the small inputs whose trees are worked out by hand, and the stop for a
// tree too deep for the code tables.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encode/code_table.h"
#include "encode/compression.h"
#include "encode/node_table.h"
#include "encode/tree_builder.h"
#include "shared/stop/run_stop.h"
#include "tests/support/inputs.h"
#include "tests/support/stop_message.h"

namespace zep {
namespace {

// A node table counted from `counts` (byte value -> occurrences) the way
// countBytes leaves it, with the active entries listed.
NodeTable countedTable(const std::map<int, std::int32_t>& counts) {
  NodeTable nodes;
  initNodeTable(nodes);
  for (const auto& [value, count] : counts) nodes.weight[static_cast<std::size_t>(2 * value)] += count;
  for (int v = 0; v < BYTE_VALUES; ++v) nodes.byteCount[static_cast<std::size_t>(v)] = nodes.weight[static_cast<std::size_t>(2 * v)];
  collectActive(nodes);
  return nodes;
}

std::vector<int> activeEntries(const NodeTable& nodes) {
  std::vector<int> entries;
  for (int i = 0; i <= nodes.activeLast; ++i) entries.push_back(nodes.activeList[static_cast<std::size_t>(i)]);
  return entries;
}

std::string codeOf(const CodeTable& codes, int value) {
  std::string code;
  for (int k = 0; k <= codes.codeLength[static_cast<std::size_t>(value)]; ++k) {
    code += codes.codeBits[static_cast<std::size_t>(value)][static_cast<std::size_t>(k)] != 0 ? '1' : '0';
  }
  return code;
}

struct NodeState {
  int node;
  std::int32_t weight;
  int one;
  int zero;
};

struct TreeCase {
  std::string name;
  std::map<int, std::int32_t> counts;
  std::vector<int> sorted;             // activeList after sortActive
  int root;                            // table index
  std::vector<NodeState> built;        // nodes after buildTree (table links)
  std::vector<int> freed;              // slots holding the removed mark
  std::map<int, std::string> codes;    // byte value -> code
  std::vector<int> live;               // live nodes in table order
  std::vector<NodeState> renumbered;   // links after renumberNodes (weight unchanged)
  int rootIndex;                       // compact index of the root
};

std::vector<TreeCase> treeCases() {
  const int none = NO_NODE;
  return {
      {"one value 0x41", {{0x41, 3}}, {130}, 130,
       {{130, 259, 131, none}}, {},
       {{0x41, "1"}}, {130, 131},
       {{130, 259, 1, none}}, 0},
      {"0x41 and 0x42 once each", {{0x41, 1}, {0x42, 1}}, {130, 132}, 130,
       {{130, 258, 131, 133}}, {132},
       {{0x41, "1"}, {0x42, "0"}}, {130, 131, 133},
       {{130, 258, 1, 2}}, 0},
      {"0x41 once, 0x42 three times", {{0x41, 1}, {0x42, 3}}, {130, 132}, 132,
       {{132, 260, 133, 131}}, {130},
       {{0x42, "1"}, {0x41, "0"}}, {131, 132, 133},
       {{132, 260, 2, 0}}, 1},
      {"four values once each", {{0x41, 1}, {0x42, 1}, {0x43, 1}, {0x44, 1}}, {130, 132, 134, 136}, 136,
       {{134, 258, 135, 137}, {130, 258, 131, 133}, {136, 260, 130, 134}}, {132},
       {{0x41, "11"}, {0x42, "10"}, {0x43, "01"}, {0x44, "00"}}, {130, 131, 133, 134, 135, 136, 137},
       {{136, 260, 0, 3}, {134, 258, 4, 6}, {130, 258, 1, 2}}, 5},
      {"ten bytes", {{0x61, 5}, {0x62, 2}, {0x20, 1}, {0x63, 1}, {0x64, 1}}, {194, 196, 64, 198, 200}, 194,
       {{198, 258, 199, 201}, {64, 259, 65, 198}, {196, 261, 197, 64}, {194, 266, 195, 196}}, {200},
       {{0x61, "1"}, {0x62, "01"}, {0x20, "001"}, {0x63, "0001"}, {0x64, "0000"}},
       {64, 65, 194, 195, 196, 197, 198, 199, 201},
       {{64, 259, 1, 6}, {194, 266, 3, 4}, {196, 261, 5, 0}, {198, 258, 7, 8}}, 2},
  };
}

TEST(TreeBuilder, HandWorkedTreesCodesAndNumbers) {
  for (const TreeCase& c : treeCases()) {
    SCOPED_TRACE(c.name);
    NodeTable nodes = countedTable(c.counts);
    sortActive(nodes);
    EXPECT_EQ(activeEntries(nodes), c.sorted);
    buildTree(nodes);
    ASSERT_EQ(nodes.activeLast, 0);
    EXPECT_EQ(nodes.activeList[0], c.root);
    for (const NodeState& s : c.built) {
      SCOPED_TRACE("node " + std::to_string(s.node));
      EXPECT_EQ(nodes.weight[static_cast<std::size_t>(s.node)], s.weight);
      EXPECT_EQ(nodes.oneChild[static_cast<std::size_t>(s.node)], s.one);
      EXPECT_EQ(nodes.zeroChild[static_cast<std::size_t>(s.node)], s.zero);
    }
    std::vector<int> freed;
    for (int i = 0; i < NODE_SLOTS; ++i) {
      if (nodes.weight[static_cast<std::size_t>(i)] == REMOVED_MARK) freed.push_back(i);
    }
    EXPECT_EQ(freed, c.freed);
    EXPECT_EQ(nodes.weight[512], 0);

    CodeTable codes;
    EXPECT_EQ(assignCodes(nodes, codes, nodes.activeList[0]), Fault::NONE);
    for (const auto& [value, code] : c.codes) EXPECT_EQ(codeOf(codes, value), code) << "value " << value;

    renumberNodes(nodes, codes);
    std::vector<int> live;
    for (int i = 0; i < NODE_SLOTS; ++i) {
      if (isLiveNode(nodes, i)) live.push_back(i);
    }
    EXPECT_EQ(live, c.live);
    EXPECT_EQ(codes.liveCount, static_cast<int>(c.live.size()));
    for (std::size_t n = 0; n < c.live.size(); ++n) EXPECT_EQ(codes.newIndex[static_cast<std::size_t>(c.live[n])], static_cast<int>(n));
    EXPECT_EQ(codes.newIndex[static_cast<std::size_t>(c.root)], c.rootIndex);
    for (const NodeState& s : c.renumbered) {
      SCOPED_TRACE("renumbered node " + std::to_string(s.node));
      EXPECT_EQ(nodes.weight[static_cast<std::size_t>(s.node)], s.weight);
      EXPECT_EQ(nodes.oneChild[static_cast<std::size_t>(s.node)], s.one);
      EXPECT_EQ(nodes.zeroChild[static_cast<std::size_t>(s.node)], s.zero);
    }
  }
}

TEST(TreeBuilder, ShellSortOrderOfEqualWeights) {
  // Byte values 0..7 with the counts 1,1,2,2,3,3,4,4: neither byte order nor
  // its reverse among equal weights.
  NodeTable nodes = countedTable({{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}});
  sortActive(nodes);
  EXPECT_EQ(activeEntries(nodes), (std::vector<int>{12, 14, 10, 8, 6, 4, 0, 2}));
}

TEST(TreeBuilder, BubblePassMovesHeavierEntryBehindEqualOnes) {
  // Sorted but for the last entry, which belongs behind the other 5s.
  NodeTable nodes = countedTable({{0, 9}, {1, 5}, {2, 5}, {3, 1}, {4, 5}});
  nodes.activeList = {};
  const std::vector<int> order = {0, 2, 4, 6, 8};
  for (std::size_t i = 0; i < order.size(); ++i) nodes.activeList[i] = static_cast<std::int16_t>(order[i]);
  bubbleActive(nodes);
  EXPECT_EQ(activeEntries(nodes), (std::vector<int>{0, 2, 4, 8, 6}));
}

// Counts that grow like the Fibonacci numbers make every join take the
// subtree so far and the next value: a chain with one value per level.
NodeTable fibonacciTable(int values) {
  std::map<int, std::int32_t> counts;
  const std::vector<std::int64_t> fibonacci = test::fibonacciCounts(values);
  for (int v = 0; v < values; ++v) counts[v] = static_cast<std::int32_t>(fibonacci[static_cast<std::size_t>(v)]);
  return countedTable(counts);
}

TEST(TreeBuilder, LongestCodeFitsInFortyOneBits) {
  CodeBook book;
  book.nodes = fibonacciTable(42);
  std::int16_t root = 0;
  ASSERT_EQ(prepareCodes(book, root), Fault::NONE);
  // The two lightest values sit at depth 41.
  EXPECT_EQ(book.codes.codeLength[0], 40);
  EXPECT_EQ(book.codes.codeLength[1], 40);
  EXPECT_EQ(book.codes.codeLength[41], 0);
  EXPECT_EQ(codeOf(book.codes, 0).size(), 41U);
  EXPECT_NE(codeOf(book.codes, 0), codeOf(book.codes, 1));
}

TEST(TreeBuilder, TreeDeeperThanTheCodeTablesStopsTheRun) {
  // 44 values are the most whose counts still fit the 32-bit weights.
  for (int values : {43, 44}) {
    SCOPED_TRACE(values);
    CodeBook book;
    book.nodes = fibonacciTable(values);
    std::int16_t root = 0;
    const Fault fault = prepareCodes(book, root);
    ASSERT_EQ(fault, Fault::TREE_TOO_DEEP) << "a 42-level tree was accepted";
    // zep-up's stop for it.
    const std::optional<test::SeenStop> stop = test::stopOf([&] { return Result{fault, 0}; });
    ASSERT_TRUE(stop) << "the fault does not stop the run";
    EXPECT_EQ(stop->kind, StopKind::Error);
    EXPECT_NE(stop->message.find("41"), std::string::npos) << stop->message;
    EXPECT_EQ(stop->message.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace zep
