// Building the decode table from a checked tree, and the table-driven loop.
#include "decompressor/fast_decoder.h"

#include <cstring>

namespace zep {
namespace {

void fill(DecodeTable& table, std::uint32_t prefix, int depth, DecodeEntry entry) {
  const int freeBits = DECODE_TABLE_BITS - depth;
  const std::uint32_t first = prefix << freeBits;
  const std::uint32_t last = first + (std::uint32_t{1} << freeBits);
  for (std::uint32_t i = first; i < last; ++i) table[i] = entry;
}

// `node` is reached after `depth` bits (the root's own value is never
// looked at: every code takes at least one bit).
void visit(DecodeTable& table, const DecodeTreeView& tree, std::int16_t node, std::uint32_t prefix, int depth) {
  if (depth > 0 && tree.nodeValue[node] <= 255) {
    fill(table, prefix, depth, {static_cast<std::uint16_t>(tree.nodeValue[node]), static_cast<std::uint8_t>(depth),
                                DecodeEntry::LEAF});
    return;
  }
  if (depth == DECODE_TABLE_BITS) {
    table[prefix] = {static_cast<std::uint16_t>(node), static_cast<std::uint8_t>(depth), DecodeEntry::LONGER};
    return;
  }
  for (int bit = 1; bit >= 0; --bit) {
    const std::int16_t child = bit ? tree.oneChild[node] : tree.zeroChild[node];
    const std::uint32_t childPrefix = (prefix << 1) | static_cast<std::uint32_t>(bit);
    if (child == NO_NODE) {
      fill(table, childPrefix, depth + 1, {0, static_cast<std::uint8_t>(depth + 1), DecodeEntry::ABSENT});
    } else {
      visit(table, tree, child, childPrefix, depth + 1);
    }
  }
}

inline std::uint64_t loadBigEndian(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word);
}

// Tops the buffer up to 56..63 valid bits. The bits below the valid ones are
// the next byte's leading bits; ORing the same bytes again at the same place
// later leaves them as they are.
inline void refill(BitCursor& c) {
  c.bits |= loadBigEndian(c.next) >> c.count;
  c.next += (63 - c.count) >> 3;
  c.count |= 56;
}

}  // namespace

DecodeTable buildDecodeTable(const DecodeTreeView& tree) {
  DecodeTable table{};
  visit(table, tree, tree.rootNode, 0, 0);
  return table;
}

DecodeStop decodeRun(const DecodeTable& table, const DecodeTreeView& tree, BitCursor& cursor,
                     std::uint8_t* out, std::size_t n) {
  BitCursor c = cursor;
  std::size_t i = 0;
  constexpr unsigned SHIFT = 64 - DECODE_TABLE_BITS;
  // After a refill at least 56 bits are valid: five table steps of up to 11
  // bits each need no refill between them.
  static_assert(5 * DECODE_TABLE_BITS <= 56, "five lookups per refill");
  while (i < n) {
    refill(c);
    const std::size_t group = n - i < 5 ? n - i : 5;
    for (std::size_t k = 0; k < group; ++k) {
      const DecodeEntry entry = table[c.bits >> SHIFT];
      c.bits <<= entry.length;
      c.count -= entry.length;
      if (entry.kind == DecodeEntry::LEAF) {
        out[i++] = static_cast<std::uint8_t>(entry.value);
        continue;
      }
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
        if (tree.nodeValue[node] <= 255) break;
      }
      out[i++] = static_cast<std::uint8_t>(tree.nodeValue[node]);
      // The walk may have used most of the buffer: refill before the next lookup.
      break;
    }
  }
  cursor = c;
  return DecodeStop::DONE;
}

}  // namespace zep
