// SPDX-License-Identifier: MIT
// Random code trees, their per-bit encoding and inputs of their leaves
// (code_trees.h).
#include "tests/support/code_trees.h"

#include <algorithm>
#include <cstddef>

#include "format/archive_format.h"

namespace zep::test {

// Makes random code trees, inputs drawn from their leaves, and the encoding of those inputs one
// bit at a time. A tree is held in parallel vectors indexed by node, which add() extends together;
// assign() derives the codes once the root is known. drawCodedRound ties the steps together,
// drawing everything from one generator, so the order of its calls decides what a seed yields.
std::int16_t CodeTree::add(std::int16_t value, std::int16_t one, std::int16_t zero) {
  nodeValue.push_back(value);
  oneChild.push_back(one);
  zeroChild.push_back(zero);
  return static_cast<std::int16_t>(nodeValue.size() - 1);
}

// Walks depth first, sharing one `path` that is pushed before and popped after each child, so it
// always spells the way to the current node. A root is not taken for a leaf, since its path is
// empty.
void CodeTree::assign(std::int16_t node, std::vector<int>& path) {
  if (nodeValue[node] <= 255 && !path.empty()) {
    codes[nodeValue[node]] = path;
    return;
  }
  for (int bit = 1; bit >= 0; --bit) {
    const std::int16_t child = bit ? oneChild[node] : zeroChild[node];
    if (child == NO_NODE) continue;
    path.push_back(bit);
    assign(child, path);
    path.pop_back();
  }
}

std::string nameOf(const TreeCase& treeCase) {
  const char* shape = treeCase.shape == TreeShape::CHAIN      ? "Chain"
                      : treeCase.shape == TreeShape::BALANCED ? "Balanced"
                                                              : "Random";
  return shape + std::to_string(treeCase.leaves);
}

void PrintTo(const TreeCase& treeCase, std::ostream* out) { *out << nameOf(treeCase); }

// `pending` holds the nodes that have no parent yet. Each join replaces two of them with one, so n
// leaves (1 to 256) end as a single root after n - 1 joins.
CodeTree makeCodeTree(std::mt19937& random, int leaves, TreeShape shape) {
  CodeTree tree;
  std::vector<int> values(256);
  for (int v = 0; v < 256; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), random);
  std::vector<std::int16_t> pending;
  for (int k = 0; k < leaves; ++k) {
    tree.symbols.push_back(static_cast<std::uint8_t>(values[k]));
    pending.push_back(tree.add(static_cast<std::int16_t>(values[k]), NO_NODE, NO_NODE));
  }
  if (leaves == 1) {
    // An inner root above the lone leaf gives it a code of one 1 bit instead of none.
    tree.root = tree.add(INNER_NODE, pending[0], NO_NODE);
  } else {
    while (pending.size() > 1) {
      std::size_t a, b;
      if (shape == TreeShape::CHAIN) {
        // The newest join is always at the back and is taken again at once, so each join adds a
        // level: four leaves get code lengths 1, 2, 3 and 3.
        a = pending.size() - 1;
        b = pending.size() - 2;
      } else if (shape == TreeShape::BALANCED) {
        // Taking from the front and adding at the back joins nodes level by level: four leaves all
        // get 2 bits.
        a = 0;
        b = 1;
      } else {
        a = random() % pending.size();
        do b = random() % pending.size(); while (b == a);
      }
      const std::int16_t joined = tree.add(INNER_NODE, pending[a], pending[b]);
      // The higher index goes first, as erasing the lower one would shift it.
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)));
      pending.push_back(joined);
    }
    tree.root = pending[0];
  }
  std::vector<int> path;
  tree.assign(tree.root, path);
  return tree;
}

std::vector<std::uint8_t> encodePerBit(const CodeTree& tree, const std::vector<std::uint8_t>& input, int leadBits,
                                       std::uint64_t& totalBits) {
  std::vector<std::uint8_t> out;
  int accumulator = 0, count = 0;
  totalBits = 0;
  auto step = [&](int bit) {
    accumulator = accumulator * 2 + bit;
    ++totalBits;
    if (++count == 8) {
      out.push_back(static_cast<std::uint8_t>(accumulator));
      accumulator = count = 0;
    }
  };
  // Lead bits alternate 0, 1, 0 and so on, and count in totalBits. They make the codes start
  // inside a byte.
  for (int k = 0; k < leadBits; ++k) step(k & 1);
  for (std::uint8_t b : input) {
    for (int bit : tree.codes[b]) step(bit);
  }
  // `count` is 0 to 7 here, so a stream ending on a byte boundary gains a whole zero byte. Padding
  // is not counted: 3 lead bits and the code "1" give 0x50 with totalBits 4.
  while (count != 8) {
    accumulator *= 2;
    ++count;
  }
  out.push_back(static_cast<std::uint8_t>(accumulator));
  return out;
}

std::vector<std::uint8_t> inputOfLeaves(std::mt19937& random, const CodeTree& tree, std::size_t size) {
  std::vector<std::uint8_t> input(size);
  std::geometric_distribution<int> skew(0.3);
  for (auto& b : input) {
    // About half the picks favour the first symbols, and the remainder wraps long draws back into
    // range.
    const std::size_t pick = random() % 2 ? static_cast<std::size_t>(skew(random)) % tree.symbols.size()
                                          : random() % tree.symbols.size();
    b = tree.symbols[pick];
  }
  return input;
}

CodedRound drawCodedRound(std::mt19937& random, const TreeCase& treeCase) {
  CodedRound round;
  round.tree = makeCodeTree(random, treeCase.leaves, treeCase.shape);
  // The input has 1 to 5000 bytes, never none.
  round.input = inputOfLeaves(random, round.tree, 1 + random() % 5000);
  round.leadBits = static_cast<int>(random() % 8);
  round.perBit = encodePerBit(round.tree, round.input, round.leadBits, round.totalBits);
  return round;
}

unsigned seedOf(const TreeCase& treeCase) {
  // The factor 7 keeps the seeds of different cases apart as long as shape values stay within 0 to
  // 6.
  return static_cast<unsigned>(treeCase.leaves * 7 + static_cast<int>(treeCase.shape));
}

}  // namespace zep::test
