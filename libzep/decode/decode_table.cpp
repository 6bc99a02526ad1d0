// SPDX-License-Identifier: MIT
// Building the decode table from the codes of a checked tree.
#include "decode/decode_table.h"

#include <algorithm>

namespace zep {
namespace {

// The first code of every table entry, filled code by code: a leaf at depth
// d (d <= DECODE_TABLE_BITS) and an absent branch taken as the d-th bit fill
// the 2^(DECODE_TABLE_BITS - d) entries that begin with their bits; an inner
// node at the table's depth fills the one entry of its bits. Deeper nodes
// only count for the longest code.
class FirstCodes {
 public:
  FirstCodes(const DecodeTreeView& tree, DecodeTable& table) : tree_(tree), table_(table) {}

  // Every walk of a checked tree starts at the root's children: the root's
  // own value is never looked at, so each code takes at least one bit. The
  // depth-first walk is as deep as the tree; a checked tree has at most
  // MAX_LAST_NODE + 1 records, so an explicit stack of that size suffices.
  void fill() {
    struct Pending {
      std::int16_t node;
      int depth;
      std::uint32_t bits;  // the path's bits, first bit highest (while depth <= DECODE_TABLE_BITS)
    };
    std::array<Pending, 2 * (MAX_LAST_NODE + 1)> pending;
    std::size_t count = 0;
    const auto children = [&](std::int16_t node, int depth, std::uint32_t bits) {
      const std::int16_t both[2] = {tree_.zeroChild[node], tree_.oneChild[node]};
      for (std::uint32_t bit = 0; bit < 2; ++bit) {
        const std::int16_t child = both[bit];
        const std::uint32_t childBits = depth < DECODE_TABLE_BITS ? bits << 1 | bit : 0;
        if (child == NO_NODE) {
          if (depth < DECODE_TABLE_BITS) absent(childBits, depth + 1);
          continue;
        }
        pending[count++] = {child, depth + 1, childBits};
      }
    };
    children(tree_.rootNode, 0, 0);
    while (count > 0) {
      const Pending p = pending[--count];
      if (isLeafValue(tree_.nodeValue[p.node])) {
        table_.longestCode = std::max(table_.longestCode, p.depth);
        if (p.depth <= DECODE_TABLE_BITS) leaf(p.bits, p.depth, tree_.nodeValue[p.node]);
        continue;
      }
      if (p.depth == DECODE_TABLE_BITS) longer(p.bits, p.node);
      children(p.node, p.depth, p.bits);
    }
  }

 private:
  // The entries whose first `depth` bits are `bits`.
  static std::uint32_t firstEntry(std::uint32_t bits, int depth) { return bits << (DECODE_TABLE_BITS - depth); }
  static std::uint32_t entryCount(int depth) { return std::uint32_t{1} << (DECODE_TABLE_BITS - depth); }

  void leaf(std::uint32_t bits, int depth, std::int16_t value) {
    const DecodeEntry entry{static_cast<std::uint16_t>(value), static_cast<std::uint8_t>(depth), DecodeEntry::ONE};
    std::fill_n(table_.single.begin() + firstEntry(bits, depth), entryCount(depth), entry);
  }

  void absent(std::uint32_t bits, int depth) {
    const DecodeEntry entry{0, static_cast<std::uint8_t>(depth), DecodeEntry::ABSENT};
    std::fill_n(table_.single.begin() + firstEntry(bits, depth), entryCount(depth), entry);
    std::fill_n(table_.multi.begin() + firstEntry(bits, depth), entryCount(depth),
                MULTI_ABSENT | static_cast<MultiEntry>(depth));
  }

  void longer(std::uint32_t bits, std::int16_t node) {
    table_.single[bits] = {static_cast<std::uint16_t>(node), static_cast<std::uint8_t>(DECODE_TABLE_BITS),
                           DecodeEntry::LONGER};
    table_.multi[bits] = static_cast<MultiEntry>(node) << 16 | static_cast<MultiEntry>(DECODE_TABLE_BITS);
  }

  const DecodeTreeView& tree_;
  DecodeTable& table_;
};

// The first code of an entry already made: its value and length, or a
// length of 0 for a long code or an absent branch. Entries of two codes
// are made in the same pass as they are looked up, so both kinds count.
struct FirstCode {
  unsigned value;
  unsigned length;
};

FirstCode firstCodeOf(const DecodeEntry& entry) {
  if (entry.kind == DecodeEntry::ONE) return {entry.value, entry.length()};
  if (entry.kind == DecodeEntry::TWO) return {entry.value & 0xFFu, entry.firstLength()};
  return {0, 0};
}

// The entries that start with a code: the codes that follow it within the
// table bits. The bits after the first `taken` ones, moved to the top of an
// entry index, begin with the next code exactly when that index's first
// code fits in the bits that are left (the lower bits are only filler).
void addFollowingCodes(DecodeTable& table) {
  for (std::uint32_t prefix = 0; prefix < DECODE_TABLE_SIZE; ++prefix) {
    DecodeEntry& entry = table.single[prefix];
    const FirstCode first = firstCodeOf(entry);
    if (first.length == 0) continue;
    MultiEntry values = first.value;
    unsigned taken = first.length;
    unsigned codes = 1;
    unsigned secondLength = 0;
    while (codes < 3) {
      const FirstCode next = firstCodeOf(table.single[(prefix << taken) & (DECODE_TABLE_SIZE - 1)]);
      if (next.length == 0 || next.length > DECODE_TABLE_BITS - taken) break;
      if (codes == 1) secondLength = next.length;
      values |= static_cast<MultiEntry>(next.value) << (8 * codes);
      taken += next.length;
      ++codes;
    }
    table.multi[prefix] = values << 8 | static_cast<MultiEntry>(codes) << 6 | static_cast<MultiEntry>(taken);
    if (codes >= 2) {
      entry = {static_cast<std::uint16_t>(values & 0xFFFFu),
               static_cast<std::uint8_t>((first.length << 4) | (first.length + secondLength)), DecodeEntry::TWO};
    }
  }
}

}  // namespace

std::unique_ptr<DecodeTable> buildDecodeTable(const DecodeTreeView& tree) {
  // Every entry is filled below: the codes, the absent branches and the
  // nodes at the table's depth cover the entries once each.
  std::unique_ptr<DecodeTable> made(new DecodeTable);
  DecodeTable& table = *made;
  FirstCodes(tree, table).fill();
  addFollowingCodes(table);
  table.allEightBits = true;
  for (std::uint32_t prefix = 0; prefix < DECODE_TABLE_SIZE; ++prefix) {
    const DecodeEntry& entry = table.single[prefix];
    if (entry.kind != DecodeEntry::ONE || entry.length() != 8) table.allEightBits = false;
  }
  if (table.allEightBits) {
    for (std::uint32_t code = 0; code < BYTE_VALUES; ++code) {
      table.byteValue[code] = static_cast<std::uint8_t>(table.single[code << (DECODE_TABLE_BITS - 8)].value);
    }
  }
  const std::int16_t only = tree.oneChild[tree.rootNode];
  if (tree.zeroChild[tree.rootNode] == NO_NODE && only != NO_NODE && isLeafValue(tree.nodeValue[only])) {
    table.oneValue = true;
    table.onlyValue = static_cast<std::uint8_t>(tree.nodeValue[only]);
  }
  return made;
}

}  // namespace zep
