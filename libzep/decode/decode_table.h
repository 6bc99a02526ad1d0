// SPDX-License-Identifier: MIT
// The decode table: a lookup over the next DECODE_TABLE_BITS bits of the
// stream gives the byte value and the code length in one step, or up to
// three codes at once; a longer code continues as a walk from the node the
// table reached (the loop that reads it: decode_loop.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/archive_format.h"

namespace zep {

// 12 bits: 4096 entries of 4 bytes stay in the first-level cache, codes of
// typical data rarely pass 12 bits (the walk is the rare path), and two short
// codes often fit one lookup.
inline constexpr int DECODE_TABLE_BITS = 12;
inline constexpr std::size_t DECODE_TABLE_SIZE = std::size_t{1} << DECODE_TABLE_BITS;

// A checked tree: every walk from the root ends at a leaf or at an absent
// child within MAX_LAST_NODE + 1 steps (no cycles, indexes in range).
struct DecodeTreeView {
  const std::int16_t* nodeValue;  // 0..255 leaf, INNER_NODE otherwise
  const std::int16_t* oneChild;
  const std::int16_t* zeroChild;
  std::int16_t rootNode;
};

struct DecodeEntry {
  // ONE and TWO: that many whole codes lie in the looked-up bits.
  enum Kind : std::uint8_t { TWO = 2, ONE = 1, LONGER = 3, ABSENT = 4 };
  // ONE: the byte value; TWO: the first value in the low byte, the second in
  // the high byte; LONGER: the node the table bits reached.
  std::uint16_t value;
  // Bits taken, low four bits: both codes (TWO), the code (ONE), all table
  // bits (LONGER), up to the absent branch (ABSENT). High four bits: the
  // first code's length alone, for TWO.
  std::uint8_t lengths;
  Kind kind;

  unsigned length() const { return lengths & 15u; }
  unsigned firstLength() const { return lengths >> 4; }
};
static_assert(DECODE_TABLE_BITS <= 15, "lengths fit four bits");
static_assert(sizeof(DecodeEntry) == 4, "the table stays small");

// For the bulk of a run, a second table gives up to three codes per lookup,
// packed in one word: the bits they take in bits 0-5 (so that the word
// itself can be the shift count: a shift takes its count modulo 64), their
// count in bits 6-7, and the byte values in bits 8-31, first value lowest.
// A count of 0 marks a code longer than the table (the node reached in bits
// 16-31, all table bits taken) or, with bit 8 set, an absent branch (its
// depth in bits 0-5).
using MultiEntry = std::uint32_t;
inline constexpr MultiEntry MULTI_ABSENT = MultiEntry{1} << 8;

struct DecodeTable {
  std::array<DecodeEntry, DECODE_TABLE_SIZE> single;
  std::array<MultiEntry, DECODE_TABLE_SIZE> multi;
  // Two trees whose codes need no lookup at all. Every code 8 bits long (all
  // 256 values, as in data that does not compress): each byte of the stream,
  // wherever it starts, is one code, and `byteValue` maps it.
  bool allEightBits = false;
  std::array<std::uint8_t, BYTE_VALUES> byteValue{};
  // One value only: every code is the single bit 1, and a 0 bit is an
  // absent branch.
  bool oneValue = false;
  std::uint8_t onlyValue = 0;
  // The longest code of the tree, in bits: how far the stream of n codes
  // can reach.
  int longestCode = 0;
};

// The table is 32 KB: made on the heap, off the restore's stack. It is made
// from the codes: each code no longer than the table fills its
// 2^(DECODE_TABLE_BITS - length) entries at once, as does each absent
// branch within the table bits, and the second and third codes of an entry
// are looked up in the first codes' entries.
std::unique_ptr<DecodeTable> buildDecodeTable(const DecodeTreeView& tree);

}  // namespace zep
