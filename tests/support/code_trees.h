// SPDX-License-Identifier: MIT
// Random code trees and their codes bit by bit, for the tests of the coding
// and decoding loops: shallow trees, random shapes, chains whose codes run as
// long as there are leaves less one, and balanced ones; the plain per-bit
// encoding of an input under a tree's codes, and inputs drawn from its leaves.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/decode_table.h"

namespace zep::test {

// A tree in the decode tree's columns, with each leaf's code beside it.
struct CodeTree {
  std::vector<std::int16_t> nodeValue, oneChild, zeroChild;
  std::int16_t root = 0;
  // code of each byte value, first bit first
  std::array<std::vector<int>, 256> codes;
  std::vector<std::uint8_t> symbols;

  DecodeTreeView view() const { return {nodeValue.data(), oneChild.data(), zeroChild.data(), root}; }

  // Appends a node; its index.
  std::int16_t add(std::int16_t value, std::int16_t one, std::int16_t zero);
  // Fills `codes` from the node down, `path` being the bits that led there.
  void assign(std::int16_t node, std::vector<int>& path);
};

// RANDOM joins random pairs; CHAIN gives codes as long as there are leaves
// less one; BALANCED joins in rounds, so 256 leaves give every code 8 bits.
enum class TreeShape { RANDOM, CHAIN, BALANCED };

// The trees the coders are checked over, a shape and its count of leaves
// each: one and two leaves, random shapes, chains with codes of 29 and 41 bits
// (the longest the code tables hold), and balanced trees (256 leaves: every
// code 8 bits).
struct TreeCase {
  int leaves;
  TreeShape shape;
};
inline constexpr TreeCase CODE_TREE_CASES[] = {
    {1, TreeShape::RANDOM},  {2, TreeShape::RANDOM},     {5, TreeShape::RANDOM},
    {40, TreeShape::RANDOM}, {256, TreeShape::RANDOM},   {30, TreeShape::CHAIN},
    {42, TreeShape::CHAIN},  {256, TreeShape::BALANCED}, {200, TreeShape::BALANCED}};

// "Chain42" and the like: how GoogleTest prints a case, and so its name in
// the tests' list.
std::string nameOf(const TreeCase& treeCase);
void PrintTo(const TreeCase& treeCase, std::ostream* out);

// A tree of `leaves` values picked at random (one leaf hangs on its root's
// one side).
CodeTree makeCodeTree(std::mt19937& random, int leaves, TreeShape shape);

// The plain form: `leadBits` bits 0101... first, then the codes one bit at a
// time, oldest bit first into each byte, then zero bits to the end of a byte
// (a whole byte of them where the codes end on one); `totalBits` the bits
// before them.
std::vector<std::uint8_t> encodePerBit(const CodeTree& tree, const std::vector<std::uint8_t>& input, int leadBits,
                                       std::uint64_t& totalBits);

// `size` bytes of the tree's leaves, half of them skewed towards its first.
std::vector<std::uint8_t> inputOfLeaves(std::mt19937& random, const CodeTree& tree, std::size_t size);

// One round of a coder's check over a case: a tree of its shape, 1 to 5,000
// bytes of the tree's leaves after 0 to 7 lead bits, and their per-bit form.
struct CodedRound {
  CodeTree tree;
  std::vector<std::uint8_t> input;
  int leadBits = 0;
  std::vector<std::uint8_t> perBit;
  std::uint64_t totalBits = 0;  // of perBit, before its pad
};
CodedRound drawCodedRound(std::mt19937& random, const TreeCase& treeCase);

// The seed of a case's rounds, so that a case fails the same way run after
// run.
unsigned seedOf(const TreeCase& treeCase);

}  // namespace zep::test
