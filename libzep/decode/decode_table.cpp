// Building the decode table from a checked tree, and the table-driven loop.
#include "decode/decode_table.h"

#include <cstring>

#include "bits/bit_stream.h"

namespace zep {
namespace {

// Follows the table bits of `prefix` from bit `from` on, starting at `node`,
// to the first leaf: its node and the bits taken. Or an absent branch (the
// bits taken include the branch), or the inner node reached when the table
// bits run out.
struct Walk {
  std::int16_t node;
  int taken;
  bool leaf;
  bool absent;
};

Walk walkBits(const DecodeTreeView& tree, std::int16_t node, std::uint32_t prefix, int from) {
  for (int position = from; position < DECODE_TABLE_BITS; ++position) {
    const bool one = ((prefix >> (DECODE_TABLE_BITS - 1 - position)) & 1u) != 0;
    const std::int16_t child = one ? tree.oneChild[node] : tree.zeroChild[node];
    if (child == NO_NODE) return {node, position + 1 - from, false, true};
    node = child;
    if (isLeafValue(tree.nodeValue[node])) return {node, position + 1 - from, true, false};
  }
  return {node, DECODE_TABLE_BITS - from, false, false};
}

// Tops the cursor up to 56..63 bits (the cursor's state: decode_table.h).
inline void refill(BitCursor& c) {
  c.bits |= loadBigEndian(c.next) >> c.count;
  c.next += (63 - c.count) >> 3;
  c.count |= 56;
}

}  // namespace

std::unique_ptr<DecodeTable> buildDecodeTable(const DecodeTreeView& tree) {
  // Every walk of a checked tree starts at the root's children: the root's
  // own value is never looked at, so each code takes at least one bit.
  auto made = std::make_unique<DecodeTable>();
  DecodeTable& table = *made;
  for (std::uint32_t prefix = 0; prefix < DECODE_TABLE_SIZE; ++prefix) {
    const Walk first = walkBits(tree, tree.rootNode, prefix, 0);
    DecodeEntry& entry = table.single[prefix];
    MultiEntry& multi = table.multi[prefix];
    if (first.absent) {
      entry = {0, static_cast<std::uint8_t>(first.taken), DecodeEntry::ABSENT};
      multi = MULTI_ABSENT | static_cast<MultiEntry>(first.taken);
      continue;
    }
    if (!first.leaf) {
      entry = {static_cast<std::uint16_t>(first.node), static_cast<std::uint8_t>(DECODE_TABLE_BITS),
               DecodeEntry::LONGER};
      multi = static_cast<MultiEntry>(first.node) << 16 | static_cast<MultiEntry>(DECODE_TABLE_BITS);
      continue;
    }
    const auto value = static_cast<std::uint16_t>(tree.nodeValue[first.node]);
    entry = {value, static_cast<std::uint8_t>(first.taken), DecodeEntry::ONE};
    MultiEntry values = value;
    int taken = first.taken;
    int codes = 1;
    while (codes < 3) {
      const Walk next = walkBits(tree, tree.rootNode, prefix, taken);
      if (!next.leaf) break;
      const auto nextValue = static_cast<MultiEntry>(tree.nodeValue[next.node]);
      if (codes == 1) {
        entry = {static_cast<std::uint16_t>(value | (nextValue << 8)),
                 static_cast<std::uint8_t>((first.taken << 4) | (first.taken + next.taken)), DecodeEntry::TWO};
      }
      values |= nextValue << (8 * codes);
      taken += next.taken;
      ++codes;
    }
    multi = values << 8 | static_cast<MultiEntry>(codes) << 6 | static_cast<MultiEntry>(taken);
  }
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

namespace {

// Every code one stream byte: n lookups in `byteValue`, 7 bytes per refill.
DecodeStop decodeEightBitCodes(const DecodeTable& table, BitCursor& cursor, std::uint8_t* out, std::size_t n) {
  // A local copy: the stores to `out` could alias the cursor, which would
  // send it through memory for every byte.
  BitCursor c = cursor;
  std::size_t i = 0;
  while (i < n) {
    refill(c);
    const std::size_t end = n - i < 7 ? n : i + 7;
    for (; i < end; ++i) {
      out[i] = table.byteValue[c.bits >> 56];
      c.bits <<= 8;
      c.count -= 8;
    }
  }
  cursor = c;
  return DecodeStop::DONE;
}

// Every code the bit 1: n one bits give n copies of the value; the first 0
// bit is taken and is an absent branch.
DecodeStop decodeOneBitCodes(const DecodeTable& table, BitCursor& cursor, std::uint8_t* out, std::size_t n) {
  BitCursor c = cursor;
  std::size_t i = 0;
  while (i < n) {
    refill(c);
    const unsigned take = static_cast<unsigned>(n - i < 56 ? n - i : 56);
    // The taken bits with ones below them: all ones unless a 0 bit is among them.
    const std::uint64_t seen = c.bits | (~std::uint64_t{0} >> take);
    const unsigned ones = seen == ~std::uint64_t{0} ? take : static_cast<unsigned>(__builtin_clzll(~seen));
    std::memset(out + i, table.onlyValue, ones);
    i += ones;
    if (ones < take) {
      c.bits <<= ones + 1;
      c.count -= ones + 1;
      cursor = c;
      return DecodeStop::ABSENT_CHILD;
    }
    c.bits <<= take;
    c.count -= take;
  }
  cursor = c;
  return DecodeStop::DONE;
}

}  // namespace

DecodeStop decodeRun(const DecodeTable& table, const DecodeTreeView& tree, BitCursor& cursor,
                     std::uint8_t* out, std::size_t n) {
  if (table.allEightBits) return decodeEightBitCodes(table, cursor, out, n);
  if (table.oneValue) return decodeOneBitCodes(table, cursor, out, n);
  BitCursor c = cursor;
  std::size_t i = 0;
  constexpr unsigned SHIFT = 64 - DECODE_TABLE_BITS;
  // After a refill at least 56 bits are valid: four lookups of up to 12 bits
  // each need no refill between them.
  static_assert(4 * DECODE_TABLE_BITS <= 56, "four lookups per refill");
  while (i < n) {
    refill(c);
    if (n - i >= 12) {
      // The bulk: every lookup of one to three codes stores three bytes and
      // moves on by its count, without a branch; what it stored past its
      // count is overwritten by the next lookup. Twelve wanted bytes leave
      // room for four such lookups.
      int k = 0;
      for (; k < 4; ++k) {
        const MultiEntry entry = table.multi[c.bits >> SHIFT];
        const unsigned codes = (entry >> 6) & 3u;
        if (codes == 0) break;
        out[i] = static_cast<std::uint8_t>(entry >> 8);
        out[i + 1] = static_cast<std::uint8_t>(entry >> 16);
        out[i + 2] = static_cast<std::uint8_t>(entry >> 24);
        i += codes;
        // The entry is its own shift count: the shift takes bits 0-5 of it.
        c.bits <<= (entry & 63u);
        c.count -= entry & 63u;
      }
      if (k == 4) continue;
      // A long code or an absent branch: the careful step below takes it.
    }
    // The careful step, for the last bytes and the rare entries: one or two
    // codes per lookup, no store past the bytes wanted.
    const DecodeEntry entry = table.single[c.bits >> SHIFT];
    if (entry.kind == DecodeEntry::TWO && n - i >= 2) {
      out[i] = static_cast<std::uint8_t>(entry.value);
      out[i + 1] = static_cast<std::uint8_t>(entry.value >> 8);
      i += 2;
      c.bits <<= entry.length();
      c.count -= entry.length();
      continue;
    }
    if (entry.kind == DecodeEntry::ONE || entry.kind == DecodeEntry::TWO) {
      // One code, or the first of two when only one byte is still wanted.
      const unsigned length = entry.kind == DecodeEntry::TWO ? entry.firstLength() : entry.length();
      out[i++] = static_cast<std::uint8_t>(entry.value);
      c.bits <<= length;
      c.count -= length;
      continue;
    }
    c.bits <<= entry.length();
    c.count -= entry.length();
    if (entry.kind == DecodeEntry::ABSENT) {
      cursor = c;
      return DecodeStop::ABSENT_CHILD;
    }
    // A code longer than the table: walk on from the node it reached.
    std::int16_t node = static_cast<std::int16_t>(entry.value);
    for (;;) {
      if (c.count == 0) refill(c);
      const bool one = (c.bits >> 63) != 0;
      c.bits <<= 1;
      --c.count;
      node = one ? tree.oneChild[node] : tree.zeroChild[node];
      if (node == NO_NODE) {
        cursor = c;
        return DecodeStop::ABSENT_CHILD;
      }
      if (isLeafValue(tree.nodeValue[node])) break;
    }
    out[i++] = static_cast<std::uint8_t>(tree.nodeValue[node]);
  }
  cursor = c;
  return DecodeStop::DONE;
}

}  // namespace zep
