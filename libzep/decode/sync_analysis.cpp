// SPDX-License-Identifier: MIT
// The code lengths of a tree, and the search over pairs of decoder states.
#include "decode/sync_analysis.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "format/tree_reader.h"

namespace zep {
namespace {

// The inner nodes in a dense numbering (the root is 0), each one's depth,
// and for each inner node and bit the inner node reached next: a leaf sends
// the decoder back to the root.
struct InnerNodes {
  std::vector<int> depth;
  std::vector<int> next[2];
  int count() const { return static_cast<int>(depth.size()); }
};

// The code lengths and whether the tree is complete, and its inner nodes.
struct TreeShape {
  SyncAnalysis lengths;
  InnerNodes inner;
};

// Depth-first from the root; a checked tree has no cycles and no shared
// records. Leaves give the code lengths; every inner node is numbered and
// linked to the inner nodes its bits lead to.
TreeShape measureTree(const DecodeTreeView& tree) {
  TreeShape shape;
  SyncAnalysis& result = shape.lengths;
  InnerNodes& inner = shape.inner;
  std::vector<int> denseIndex(DECODE_TREE_SIZE, -1);
  int leaves = 0;
  int step = 0;
  bool complete = true;
  struct Pending {
    std::int16_t node;
    int depth;
  };
  std::vector<Pending> pending{{tree.rootNode, 0}};
  std::vector<std::int16_t> innerOrder;
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    if (p.node != tree.rootNode && isLeafValue(tree.nodeValue[p.node])) {
      ++leaves;
      result.minCodeLength = leaves == 1 ? p.depth : std::min(result.minCodeLength, p.depth);
      result.maxCodeLength = std::max(result.maxCodeLength, p.depth);
      step = std::gcd(step, p.depth);
      continue;
    }
    denseIndex[static_cast<std::size_t>(p.node)] = static_cast<int>(innerOrder.size());
    innerOrder.push_back(p.node);
    inner.depth.push_back(p.depth);
    for (const std::int16_t child : {tree.oneChild[p.node], tree.zeroChild[p.node]}) {
      if (child == NO_NODE) {
        complete = false;
      } else {
        pending.push_back({child, p.depth + 1});
      }
    }
  }
  result.complete = complete && leaves >= 2;
  if (!result.complete) return shape;
  result.codeLengthStep = step;
  for (int bit = 0; bit < 2; ++bit) {
    inner.next[bit].resize(innerOrder.size());
    for (std::size_t k = 0; k < innerOrder.size(); ++k) {
      const std::int16_t node = innerOrder[k];
      const std::int16_t child = bit == 1 ? tree.oneChild[node] : tree.zeroChild[node];
      inner.next[bit][k] = isLeafValue(tree.nodeValue[child]) ? 0 : denseIndex[static_cast<std::size_t>(child)];
    }
  }
  return shape;
}

// Pair (t, s): the true decoder at inner node t, the stray one at s; (0, 0)
// is in step.
struct PairGraph {
  int count;
  std::size_t pairOf(int t, int s) const { return static_cast<std::size_t>(t * count + s); }
  std::size_t pairs() const { return static_cast<std::size_t>(count) * static_cast<std::size_t>(count); }
};

// Forward from the starts: every pair reachable before the two fall in
// step, in the order found, and the edges between them as (to, from). A
// stray decoder starts at the root on a bit of the true boundaries'
// residue, where the true decoder is at a node whose depth is a multiple of
// the step.
struct Reachable {
  std::vector<std::size_t> pairs;
  std::vector<std::pair<std::size_t, std::size_t>> edges;
};

Reachable pairsBeforeStep(const InnerNodes& inner, const PairGraph& graph, int codeLengthStep) {
  Reachable found;
  std::vector<bool> reached(graph.pairs(), false);
  for (int t = 1; t < inner.count(); ++t) {
    if (inner.depth[static_cast<std::size_t>(t)] % codeLengthStep != 0) continue;
    reached[graph.pairOf(t, 0)] = true;
    found.pairs.push_back(graph.pairOf(t, 0));
  }
  const auto count = static_cast<std::size_t>(graph.count);
  for (std::size_t head = 0; head < found.pairs.size(); ++head) {
    const std::size_t pair = found.pairs[head];
    if (pair == graph.pairOf(0, 0)) continue;
    const std::size_t t = pair / count;
    const std::size_t s = pair % count;
    for (int bit = 0; bit < 2; ++bit) {
      const std::size_t to = graph.pairOf(inner.next[bit][t], inner.next[bit][s]);
      found.edges.emplace_back(to, pair);
      if (!reached[to]) {
        reached[to] = true;
        found.pairs.push_back(to);
      }
    }
  }
  return found;
}

// Backward from (0, 0) over the edges reversed: the pairs from which some
// stream brings the two in step.
std::vector<bool> pairsThatCanStep(const Reachable& found, const PairGraph& graph) {
  // The edges grouped by their end.
  std::vector<std::size_t> firstEdge(graph.pairs() + 1, 0);
  for (const auto& edge : found.edges) ++firstEdge[edge.first + 1];
  std::partial_sum(firstEdge.begin(), firstEdge.end(), firstEdge.begin());
  std::vector<std::size_t> sources(found.edges.size());
  std::vector<std::size_t> filled(firstEdge.begin(), firstEdge.end() - 1);
  for (const auto& edge : found.edges) sources[filled[edge.first]++] = edge.second;
  std::vector<bool> canStep(graph.pairs(), false);
  std::vector<std::size_t> back{graph.pairOf(0, 0)};
  canStep[graph.pairOf(0, 0)] = true;
  for (std::size_t head = 0; head < back.size(); ++head) {
    for (std::size_t e = firstEdge[back[head]]; e < firstEdge[back[head] + 1]; ++e) {
      if (!canStep[sources[e]]) {
        canStep[sources[e]] = true;
        back.push_back(sources[e]);
      }
    }
  }
  return canStep;
}

}  // namespace

SyncAnalysis analyseSync(const DecodeTreeView& tree) {
  const TreeShape shape = measureTree(tree);
  SyncAnalysis result = shape.lengths;
  if (!result.complete) return result;
  const PairGraph graph{shape.inner.count()};
  const Reachable found = pairsBeforeStep(shape.inner, graph, result.codeLengthStep);
  const std::vector<bool> canStep = pairsThatCanStep(found, graph);
  result.stepAlwaysReachable =
      std::all_of(found.pairs.begin(), found.pairs.end(), [&](std::size_t pair) { return canStep[pair]; });
  return result;
}

}  // namespace zep
