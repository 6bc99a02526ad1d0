// SPDX-License-Identifier: MIT
// Sorting the active entries and joining them into one code tree.
#include "encode/tree_builder.h"

#include <utility>


namespace zep {
namespace {

std::int32_t weightOfEntry(const NodeTable& nodes, int entry) {
  return nodes.weight[static_cast<std::size_t>(nodes.activeList[static_cast<std::size_t>(entry)])];
}

void exchangeEntries(NodeTable& nodes, int first, int second) {
  std::swap(nodes.activeList[static_cast<std::size_t>(first)], nodes.activeList[static_cast<std::size_t>(second)]);
}

// An entry whose zero side is still empty stands for one byte value.
bool isLeafEntry(const NodeTable& nodes, std::int16_t node) {
  return nodes.zeroChild[static_cast<std::size_t>(node)] == NO_NODE;
}

// The highest freed slot. Slot 512 never holds the removed mark, so for a
// join of two subtrees this is a freed count-node slot; one always exists,
// because every subtree entry was paid for by one freed slot. (Were there
// none, slot 512, which no tree uses, would be taken: still inside the table.)
std::int16_t findFreeSlot(const NodeTable& nodes) {
  for (int slot = NODE_SLOTS - 1; slot >= 0; --slot) {
    if (nodes.weight[static_cast<std::size_t>(slot)] == REMOVED_MARK) return static_cast<std::int16_t>(slot);
  }
  return NODE_SLOTS - 1;
}

// Moves the last entry forward past every lighter one. On a list sorted by
// falling weight but for its last entry this is what bubbleActive does, in
// one step per lighter entry instead of two passes over the whole list.
void placeLastEntry(NodeTable& nodes) {
  const int last = nodes.activeLast;
  const std::int16_t moving = nodes.activeList[static_cast<std::size_t>(last)];
  const std::int32_t weight = nodes.weight[static_cast<std::size_t>(moving)];
  int at = last;
  for (; at > 0 && weightOfEntry(nodes, at - 1) < weight; --at) {
    nodes.activeList[static_cast<std::size_t>(at)] = nodes.activeList[static_cast<std::size_t>(at - 1)];
  }
  nodes.activeList[static_cast<std::size_t>(at)] = moving;
}

}  // namespace

void sortActive(NodeTable& nodes) {
  const int last = nodes.activeLast;
  int gap = last / 2;
  // The test follows the pass, so even a gap of 0 makes one (empty) pass.
  do {
    for (int i = 0; i <= last - gap; ++i) {
      if (weightOfEntry(nodes, i) < weightOfEntry(nodes, i + gap)) {
        exchangeEntries(nodes, i, i + gap);
        int j = i - gap;
        int k = i;
        while (j >= 0) {
          if (weightOfEntry(nodes, j) < weightOfEntry(nodes, k)) {
            exchangeEntries(nodes, j, k);
            k = j;
            j -= gap;
          } else {
            break;
          }
        }
      }
    }
    gap /= 2;
  } while (gap > 0);
}

void bubbleActive(NodeTable& nodes) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = nodes.activeLast - 1; i >= 0; --i) {
      if (weightOfEntry(nodes, i + 1) > weightOfEntry(nodes, i)) {
        exchangeEntries(nodes, i, i + 1);
        swapped = true;
      }
    }
  }
}

Fault buildTree(NodeTable& nodes) {
  if (nodes.activeLast < 0) return Fault::INPUT_EMPTY;
  int remaining = nodes.activeLast + 1;
  // Sorted once (a list of two may not be yet), the list stays sorted but for
  // the joined entry each join leaves at its end: moving that one entry is
  // the bubble passes' whole effect.
  bubbleActive(nodes);
  while (remaining != 1) {
    const int last = nodes.activeLast;
    // A is the lightest entry (the later one among equal weights), B the next.
    const std::int16_t a = nodes.activeList[static_cast<std::size_t>(last)];
    const std::int16_t b = nodes.activeList[static_cast<std::size_t>(last - 1)];
    const auto ai = static_cast<std::size_t>(a);
    const auto bi = static_cast<std::size_t>(b);
    // The biases of both add up to two; one is taken off again.
    const std::int64_t sum = std::int64_t{nodes.weight[bi]} - COUNT_BIAS + nodes.weight[ai];
    if (sum > INT32_MAX) return Fault::INPUT_TOO_LONG;
    const auto s = static_cast<std::int32_t>(sum);

    const bool aLeaf = isLeafEntry(nodes, a);
    const bool bLeaf = isLeafEntry(nodes, b);
    if (aLeaf && bLeaf) {
      // B turns inner and takes A's value node on its zero side; A's slot is freed.
      nodes.weight[bi] = s;
      nodes.zeroChild[bi] = nodes.oneChild[ai];
      nodes.weight[ai] = REMOVED_MARK;
    } else if (aLeaf) {
      nodes.weight[ai] = s;
      nodes.zeroChild[ai] = b;
      nodes.activeList[static_cast<std::size_t>(last - 1)] = a;
    } else if (bLeaf) {
      nodes.weight[bi] = s;
      nodes.zeroChild[bi] = a;
    } else {
      const std::int16_t joined = findFreeSlot(nodes);
      const auto ni = static_cast<std::size_t>(joined);
      nodes.weight[ni] = s;
      nodes.oneChild[ni] = a;
      nodes.zeroChild[ni] = b;
      nodes.activeList[static_cast<std::size_t>(last - 1)] = joined;
    }
    // The joined node stands in the last entry now; it moves behind every
    // entry of the same weight.
    nodes.activeLast = static_cast<std::int16_t>(last - 1);
    --remaining;
    placeLastEntry(nodes);
  }
  return Fault::NONE;
}

}  // namespace zep
