// The code lengths of a tree, and the search over pairs of decoder states.
#include "decode/sync_analysis.h"

#include <numeric>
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
};

}  // namespace

SyncAnalysis analyseSync(const DecodeTreeView& tree) {
  SyncAnalysis result;
  InnerNodes inner;
  std::vector<int> denseIndex(DECODE_TREE_SIZE, -1);
  int leaves = 0;
  int step = 0;
  bool complete = true;
  // Depth-first from the root; a checked tree has no cycles and no shared records.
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
  if (!result.complete) return result;
  result.codeLengthStep = step;

  const int count = static_cast<int>(innerOrder.size());
  for (int bit = 0; bit < 2; ++bit) {
    inner.next[bit].resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      const std::int16_t node = innerOrder[static_cast<std::size_t>(k)];
      const std::int16_t child = bit == 1 ? tree.oneChild[node] : tree.zeroChild[node];
      inner.next[bit][static_cast<std::size_t>(k)] = isLeafValue(tree.nodeValue[child]) ? 0 : denseIndex[static_cast<std::size_t>(child)];
    }
  }

  // Pair (t, s): the true decoder at inner node t, the stray one at s;
  // (0, 0) is in step. A stray decoder starts at the root on a bit of the
  // true boundaries' residue, where the true decoder is at a node whose
  // depth is a multiple of the step.
  const auto pairOf = [count](int t, int s) { return static_cast<std::size_t>(t * count + s); };
  const std::size_t pairs = static_cast<std::size_t>(count) * static_cast<std::size_t>(count);
  std::vector<bool> reached(pairs, false);
  std::vector<std::size_t> queue;
  for (int t = 1; t < count; ++t) {
    if (inner.depth[static_cast<std::size_t>(t)] % result.codeLengthStep != 0) continue;
    reached[pairOf(t, 0)] = true;
    queue.push_back(pairOf(t, 0));
  }
  // Forward: every pair reachable before the two fall in step, and the
  // edges between them.
  std::vector<std::pair<std::size_t, std::size_t>> edges;  // (to, from)
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t pair = queue[head];
    if (pair == pairOf(0, 0)) continue;
    const auto t = pair / static_cast<std::size_t>(count);
    const auto s = pair % static_cast<std::size_t>(count);
    for (int bit = 0; bit < 2; ++bit) {
      const std::size_t to = pairOf(inner.next[bit][t], inner.next[bit][s]);
      edges.emplace_back(to, pair);
      if (!reached[to]) {
        reached[to] = true;
        queue.push_back(to);
      }
    }
  }
  // The edges reversed, grouped by their end.
  std::vector<std::size_t> firstEdge(pairs + 1, 0);
  for (const auto& edge : edges) ++firstEdge[edge.first + 1];
  std::partial_sum(firstEdge.begin(), firstEdge.end(), firstEdge.begin());
  std::vector<std::size_t> sources(edges.size());
  std::vector<std::size_t> filled(firstEdge.begin(), firstEdge.end() - 1);
  for (const auto& edge : edges) sources[filled[edge.first]++] = edge.second;
  // Backward from (0, 0): the pairs from which some stream brings the two in step.
  std::vector<bool> canStep(pairs, false);
  std::vector<std::size_t> back{pairOf(0, 0)};
  canStep[pairOf(0, 0)] = true;
  for (std::size_t head = 0; head < back.size(); ++head) {
    for (std::size_t e = firstEdge[back[head]]; e < firstEdge[back[head] + 1]; ++e) {
      if (!canStep[sources[e]]) {
        canStep[sources[e]] = true;
        back.push_back(sources[e]);
      }
    }
  }
  result.stepAlwaysReachable = true;
  for (const std::size_t pair : queue) {
    if (!canStep[pair]) result.stepAlwaysReachable = false;
  }
  return result;
}

}  // namespace zep
