// SPDX-License-Identifier: MIT
// The one decode loop: a careful one-code step that knows where the real
// bits end, the bulk of up to three codes per lookup (of eight-bit codes one
// stream byte each, of a one-value tree a run of 1 bits), and the bulk for
// up to three runs at once.
#include "decode/decode_loop.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/bit_stream.h"

namespace zep {

std::uint32_t StartRecord::codesBefore(std::uint64_t offset) const {
  std::uint32_t count = 0;
  const std::uint64_t whole = offset / 64;
  for (std::uint64_t w = 0; w < whole; ++w) count += static_cast<std::uint32_t>(std::popcount(starts[w]));
  if (offset % 64 != 0) {
    count += static_cast<std::uint32_t>(std::popcount(starts[whole] & ((std::uint64_t{1} << (offset % 64)) - 1)));
  }
  return count;
}

namespace {

constexpr unsigned SHIFT = 64 - DECODE_TABLE_BITS;
// A bulk group is four lookups of at most DECODE_TABLE_BITS bits each after
// one peek, and stores at most 4 x 3 bytes.
constexpr unsigned GROUP_LOOKUPS = 4;
constexpr std::uint64_t GROUP_BITS = GROUP_LOOKUPS * DECODE_TABLE_BITS;
static_assert(GROUP_BITS <= PEEK_BITS, "a group needs one peek");
constexpr std::uint32_t GROUP_CODES = 3 * GROUP_LOOKUPS;
// Eight-bit codes: seven per peek.
constexpr unsigned EIGHT_BIT_GROUP = 7;
constexpr std::uint64_t EIGHT_BIT_GROUP_BITS = 8 * EIGHT_BIT_GROUP;
static_assert(EIGHT_BIT_GROUP_BITS <= PEEK_BITS, "an eight-bit group needs one peek");
// One-bit codes: up to 56 per peek.
constexpr unsigned ONE_BIT_GROUP = 56;
static_assert(ONE_BIT_GROUP <= PEEK_BITS, "a one-bit group needs one peek");

// The bulk a table allows: lookups of up to three codes, or one of the two
// trees whose codes need no lookup (decode_table.h).
enum class Bulk { LOOKUPS, EIGHT_BITS, ONE_BITS };

Bulk bulkOf(const DecodeTable& table) {
  if (table.allEightBits) return Bulk::EIGHT_BITS;
  if (table.oneValue) return Bulk::ONE_BITS;
  return Bulk::LOOKUPS;
}
static_assert(RUN_OUT_SLACK >= 2, "a lookup's two spare stores stay in the slack");

#define ZEP_INLINE inline __attribute__((always_inline))

// What the loops look up in, copied out of the tables so that the stores of
// restored bytes (which may alias anything) do not make them load it again.
struct Lookups {
  const MultiEntry* multi;
  const DecodeEntry* single;
  const std::uint8_t* byteValue;
  const std::int16_t* nodeValue;
  const std::int16_t* oneChild;
  const std::int16_t* zeroChild;
  std::uint8_t onlyValue;
  std::uint64_t longestCode;
};

Lookups lookupsOf(const DecodeTables& tables) {
  return Lookups{tables.table.multi.data(), tables.table.single.data(), tables.table.byteValue.data(),
                 tables.tree.nodeValue,     tables.tree.oneChild,      tables.tree.zeroChild,
                 tables.table.onlyValue,    static_cast<std::uint64_t>(tables.table.longestCode)};
}

// One run's state while it decodes; kept in locals.
struct Lane {
  const std::uint8_t* bytes;
  std::uint64_t position;
  std::uint8_t* next;      // where the next restored byte goes
  std::uint8_t* outEnd;    // the end of the room
  std::uint64_t goal;
  std::uint64_t end;
  // The bulk may go on while the position is below bulkBound and `next` at
  // most bulkNext.
  std::uint64_t bulkBound;
  std::uint8_t* bulkNext;
  std::uint8_t* first;
  Fault fault;
};

// The bits ahead of a lane in the bulk (or of a long code walked bit by
// bit): `count` of them at the top of `bits`, oldest at bit 63; below them
// stand the leading bits of the byte at `next`, which a refill ORs in again
// at the same place. A refill loads from where the refill before it left `next`,
// so the load is under way while the lookups between them run: a peek at
// the position instead would wait for the last lookup's length.
struct Cursor {
  const std::uint8_t* next;
  std::uint64_t bits;
  std::uint64_t count;
};

// Tops the cursor up to 56..63 bits.
ZEP_INLINE void refill(Cursor& c) {
  c.bits |= loadBigEndian(c.next) >> c.count;
  c.next += (63 - c.count) >> 3;
  c.count |= 56;
}

ZEP_INLINE Cursor cursorAt(const std::uint8_t* bytes, std::uint64_t position) {
  Cursor c{bytes + position / 8, 0, 0};
  refill(c);
  c.bits <<= position % 8;
  c.count -= position % 8;
  return c;
}

ZEP_INLINE std::uint64_t positionOf(const Cursor& c, const std::uint8_t* bytes) {
  return static_cast<std::uint64_t>(c.next - bytes) * 8 - c.count;
}

// A code longer than the table, walked on bit by bit from the node the
// table reached: the leaf it ends on, or NO_NODE for an absent branch. The
// cursor stands after the last bit walked, the absent branch's too.
ZEP_INLINE std::int16_t walkLongCode(const Lookups& look, std::int16_t node, Cursor& walk) {
  for (;;) {
    if (walk.count == 0) refill(walk);
    const bool one = (walk.bits >> 63) != 0;
    walk.bits <<= 1;
    --walk.count;
    node = one ? look.oneChild[node] : look.zeroChild[node];
    if (node == NO_NODE || isLeafValue(look.nodeValue[node])) return node;
  }
}

// One code, committed only when it is whole and ends within the real bits;
// otherwise the lane stays where it is and notes the fault.
ZEP_INLINE bool takeCode(const Lookups& look, Lane& lane) {
  std::uint64_t bit = lane.position;
  std::uint64_t bits = peekBits(lane.bytes, bit);
  const DecodeEntry entry = look.single[bits >> SHIFT];
  unsigned value = 0;
  bool absent = false;
  if (entry.kind == DecodeEntry::ONE || entry.kind == DecodeEntry::TWO) {
    value = entry.value & 0xFFu;
    bit += entry.kind == DecodeEntry::TWO ? entry.firstLength() : entry.length();
  } else {
    bit += entry.length();
    if (entry.kind == DecodeEntry::ABSENT) {
      absent = true;
    } else {
      Cursor walk = cursorAt(lane.bytes, bit);
      const std::int16_t node = walkLongCode(look, static_cast<std::int16_t>(entry.value), walk);
      bit = positionOf(walk, lane.bytes);
      absent = node == NO_NODE;
      if (!absent) value = static_cast<unsigned>(look.nodeValue[node]);
    }
  }
  // A bit past the end comes first: the bit-by-bit reader stops on it
  // before it sees where the branch leads.
  if (bit > lane.end) {
    lane.fault = Fault::CUT_OFF;
    return false;
  }
  if (absent) {
    lane.fault = Fault::ABSENT_CHILD;
    return false;
  }
  *lane.next++ = static_cast<std::uint8_t>(value);
  lane.position = bit;
  return true;
}

// The start record: one careful code after the other over the first bits.
void recordStarts(const Lookups& look, Lane& lane, const RunTask& task) {
  StartRecord& record = *task.record;
  record.starts.fill(0);
  const std::uint64_t recordBits = std::min<std::uint64_t>(task.recordBits, MAX_RECORD_BITS);
  for (;;) {
    const std::uint64_t offset = lane.position - task.startBit;
    if (offset >= recordBits) {
      record.known = static_cast<std::uint32_t>(recordBits);
      return;
    }
    record.starts[offset / 64] |= std::uint64_t{1} << (offset % 64);
    // The run's end counts as a start, and so does a refused code: a
    // decoder in step there ends, or is refused, in the same place.
    if (lane.position >= lane.goal || lane.next == lane.outEnd || !takeCode(look, lane)) {
      // The bit just set is the last one looked at: `known` takes it in, so
      // that true codes which meet the run only at its end (or its refused
      // code) join it there. One less, and such a chunk is decoded again
      // from the true boundary; one more, and a bit never looked at passes
      // for a place where no code starts, which only delays that decoding.
      // Either way the restored bytes are the same (the joiner checks every
      // start it takes against the true codes): what this guards is the
      // work, not the result, and no test of bytes can see it move.
      record.known = static_cast<std::uint32_t>(offset + 1);
      return;
    }
  }
}

ZEP_INLINE bool inBulk(const Lane& lane) { return lane.position < lane.bulkBound && lane.next <= lane.bulkNext; }

// One lookup of up to three codes, stored without a branch (what is stored
// past them is overwritten later). False for a long code or an absent
// branch, which the careful step takes.
// `taken` counts the bits up (a position) or, COUNT_DOWN, down (the bits a
// cursor holds).
template <bool COUNT_DOWN = false, typename Taken>
ZEP_INLINE bool lookUp(const Lookups& look, std::uint64_t& bits, Taken& taken, std::uint8_t*& next) {
  const MultiEntry entry = look.multi[bits >> SHIFT];
  const unsigned codes = (entry >> 6) & 3u;
  if (codes == 0) return false;
  next[0] = static_cast<std::uint8_t>(entry >> 8);
  next[1] = static_cast<std::uint8_t>(entry >> 16);
  next[2] = static_cast<std::uint8_t>(entry >> 24);
  next += codes;
  // The entry is its own shift count: a shift takes its count modulo 64.
  bits <<= (entry & 63u);
  if constexpr (COUNT_DOWN) {
    taken -= entry & 63u;
  } else {
    taken += entry & 63u;
  }
  return true;
}

// A code longer than the table in the bulk of one lane, walked on from the
// node the table reached with the cursor's bits, when no code can reach past
// the end from here (the bulk's bound keeps it short of the goal's group, not
// of the end). False, the cursor untouched, for the careful step: an absent
// branch, or a code that might end past the end.
ZEP_INLINE bool longCodeInBulk(const Lookups& look, Cursor& c, const std::uint8_t* bytes, std::uint64_t end,
                               std::uint8_t*& out) {
  const DecodeEntry entry = look.single[c.bits >> SHIFT];
  if (entry.kind != DecodeEntry::LONGER || positionOf(c, bytes) + look.longestCode > end) return false;
  Cursor walk = c;
  walk.bits <<= DECODE_TABLE_BITS;
  walk.count -= DECODE_TABLE_BITS;
  const std::int16_t node = walkLongCode(look, static_cast<std::int16_t>(entry.value), walk);
  if (node == NO_NODE) return false;
  *out++ = static_cast<std::uint8_t>(look.nodeValue[node]);
  c = walk;
  return true;
}

// The code a lookup of the bulk could not take: a long one, walked on with
// the cursor where it cannot reach past the end, else by the careful step
// (`fault` set when that refused it, `position` then the refused code's).
// Out of line, so that its registers do not crowd the bulk's, and given
// copies only: the address of the lane or the lookups handed out would have
// them loaded again after every store of a restored byte.
struct BulkStep {
  Cursor cursor;
  std::uint8_t* out;
  std::uint64_t position;
  Fault fault;
};

__attribute__((noinline)) BulkStep codeOutOfBulk(const Lookups look, Cursor c, const std::uint8_t* bytes,
                                                 std::uint64_t end, std::uint8_t* out) {
  if (longCodeInBulk(look, c, bytes, end, out)) return {c, out, 0, Fault::NONE};
  // An absent branch, or a long code that could reach past the end.
  Lane lane{};
  lane.bytes = bytes;
  lane.end = end;
  lane.position = positionOf(c, bytes);
  lane.next = out;
  lane.fault = Fault::NONE;
  if (!takeCode(look, lane)) return {c, out, lane.position, lane.fault};
  return {cursorAt(bytes, lane.position), lane.next, lane.position, Fault::NONE};
}

// The bulk of lookups; false when the careful step refused a code. The
// cursor's `next` bounds the position from above, so it alone keeps the
// bulk below bulkBound: a position is the bits before `next` less `count`.
ZEP_INLINE bool lookupBulk(const Lookups& look, Lane& lane) {
  static_assert(GROUP_BITS <= 56, "a refill holds a group");
  const std::uint8_t* const nextBound = lane.bytes + lane.bulkBound / 8;
  std::uint8_t* const outBound = lane.bulkNext;
  std::uint8_t* out = lane.next;
  Cursor c = cursorAt(lane.bytes, lane.position);
  while (c.next < nextBound && out <= outBound) {
    refill(c);
    unsigned k = 0;
    while (k < GROUP_LOOKUPS && lookUp<true>(look, c.bits, c.count, out)) ++k;
    if (k < GROUP_LOOKUPS) {
      const BulkStep step = codeOutOfBulk(look, c, lane.bytes, lane.end, out);
      if (step.fault != Fault::NONE) {
        lane.position = step.position;
        lane.next = out;
        lane.fault = step.fault;
        return false;
      }
      c = step.cursor;
      out = step.out;
    }
  }
  lane.position = positionOf(c, lane.bytes);
  lane.next = out;
  return true;
}

// Every code eight bits: a byte of the stream from any bit is one code.
ZEP_INLINE void eightBitGroup(const Lookups& look, Lane& lane) {
  std::uint64_t bits = peekBits(lane.bytes, lane.position);
  for (unsigned k = 0; k < EIGHT_BIT_GROUP; ++k) {
    *lane.next++ = look.byteValue[bits >> 56];
    bits <<= 8;
  }
  lane.position += EIGHT_BIT_GROUP_BITS;
}

// One value, every code the bit 1: a run of 1 bits is as many codes, up to
// the room, the goal and the end. False when a 0 bit (an absent branch)
// ended it, for the careful step to take.
ZEP_INLINE bool oneBitGroup(const Lookups& look, Lane& lane) {
  const std::uint64_t limit = std::min(lane.goal, lane.end);
  const auto take = static_cast<unsigned>(std::min<std::uint64_t>(
      {ONE_BIT_GROUP, static_cast<std::uint64_t>(lane.outEnd - lane.next), limit - lane.position}));
  // The bits taken with ones below them: all ones unless a 0 bit is among them.
  const std::uint64_t seen = peekBits(lane.bytes, lane.position) | (~std::uint64_t{0} >> take);
  const unsigned ones = seen == ~std::uint64_t{0} ? take : static_cast<unsigned>(__builtin_clzll(~seen));
  // A whole group is stored while the room holds one (a store of fixed
  // length is a few wide stores); what stands past the ones is overwritten
  // later.
  if (lane.outEnd - lane.next >= static_cast<std::ptrdiff_t>(ONE_BIT_GROUP)) {
    std::memset(lane.next, look.onlyValue, ONE_BIT_GROUP);
  } else {
    std::memset(lane.next, look.onlyValue, ones);
  }
  lane.next += ones;
  lane.position += ones;
  return ones == take;
}

RunResult finish(const Lane& lane) {
  return RunResult{lane.position, static_cast<std::uint32_t>(lane.next - lane.first), lane.fault};
}

Lane prepareLane(const Lookups& look, Bulk kind, StreamSpan span, const RunTask& task) {
  Lane lane{};
  lane.bytes = span.bytes;
  lane.position = task.startBit;
  lane.first = task.out;
  lane.next = task.out;
  lane.outEnd = task.out + task.room;
  lane.goal = task.goalBit;
  lane.end = span.endBit;
  lane.fault = Fault::NONE;
  // Within a group the bulk never passes the goal or the end, nor the room.
  // (The one-bit bulk takes what is left of them itself.)
  const std::uint64_t groupBits = kind == Bulk::EIGHT_BITS ? EIGHT_BIT_GROUP_BITS : GROUP_BITS;
  const std::uint32_t groupCodes = kind == Bulk::EIGHT_BITS ? EIGHT_BIT_GROUP : GROUP_CODES;
  const std::uint64_t limit = std::min(task.goalBit, span.endBit);
  const bool bulk = limit >= groupBits && task.room >= groupCodes;
  lane.bulkBound = bulk ? limit - groupBits + 1 : 0;
  lane.bulkNext = bulk ? task.out + (task.room - groupCodes) : task.out;
  if (task.record != nullptr) recordStarts(look, lane, task);
  return lane;
}

ZEP_INLINE void runLane(const Lookups& look, Bulk kind, Lane& lane) {
  if (lane.fault != Fault::NONE) return;
  if (kind == Bulk::EIGHT_BITS) {
    while (inBulk(lane)) eightBitGroup(look, lane);
  } else if (kind == Bulk::ONE_BITS) {
    while (lane.next != lane.outEnd && lane.position < std::min(lane.goal, lane.end) && oneBitGroup(look, lane)) {
    }
  } else if (!lookupBulk(look, lane)) {
    return;
  }
  // The careful tail: one code at a time up to the goal.
  while (lane.position < lane.goal && lane.next != lane.outEnd) {
    if (!takeCode(look, lane)) return;
  }
}

// A lane that runs alone runs on copies: a store of a restored byte may
// alias anything in memory, and a lane or lookups whose address is known
// elsewhere are then loaded again after every store.
void decodeLaneAlone(const Lookups& shared, Bulk kind, Lane& lane) {
  const Lookups look = shared;
  Lane local = lane;
  runLane(look, kind, local);
  lane = local;
}

// The lanes that finish after running side by side, in place: copies there
// make the compiler keep the lanes side by side in memory.
void decodeLaneInPlace(const Lookups& look, Lane& lane) { runLane(look, Bulk::LOOKUPS, lane); }

}  // namespace

RunResult decodeRun(const DecodeTables& tables, StreamSpan span, const RunTask& task) {
  const Lookups look = lookupsOf(tables);
  const Bulk kind = bulkOf(tables.table);
  Lane lane = prepareLane(look, kind, span, task);
  decodeLaneAlone(look, kind, lane);
  return finish(lane);
}

namespace {

// Up to LANES runs side by side: each lookup of one lane waits on its own
// shift only, so the other lanes' lookups fill the wait.
template <int LANES>
void decodeSideBySide(const DecodeTables& tables, StreamSpan span, const RunTask* tasks, RunResult* results) {
  const Bulk kind = bulkOf(tables.table);
  // Codes that need no lookups leave nothing to interleave.
  if (kind != Bulk::LOOKUPS) {
    for (int i = 0; i < LANES; ++i) results[i] = decodeRun(tables, span, tasks[i]);
    return;
  }
  const Lookups look = lookupsOf(tables);
  std::array<Lane, LANES> lanes;
  bool clean = true;
  for (int i = 0; i < LANES; ++i) {
    lanes[i] = prepareLane(look, kind, span, tasks[i]);
    clean = clean && lanes[i].fault == Fault::NONE;
  }
  const auto allInBulk = [&] {
    bool all = true;
    for (int i = 0; i < LANES; ++i) all = all && inBulk(lanes[i]);
    return all;
  };
  // Each lane peeks at its position per group: with lanes side by side the
  // wait for the peek is filled by the other lanes' lookups, and a peek
  // costs fewer steps than a cursor.
  while (clean && allInBulk()) {
    std::array<std::uint64_t, LANES> bits;
    for (int i = 0; i < LANES; ++i) bits[i] = peekBits(lanes[i].bytes, lanes[i].position);
    // A lane whose lookup meets a long code stays where it is for the rest
    // of the group (its lookups find the same entry again).
    for (unsigned k = 0; k < GROUP_LOOKUPS; ++k) {
      for (int i = 0; i < LANES; ++i) lookUp(look, bits[i], lanes[i].position, lanes[i].next);
    }
    // The careful step takes the long codes (short of the goal: a lane may
    // have reached it with its last lookup); a refused one ends the
    // side-by-side part.
    for (int i = 0; i < LANES; ++i) {
      const bool longCode = ((look.multi[bits[i] >> SHIFT] >> 6) & 3u) == 0;
      if (longCode && lanes[i].position < lanes[i].goal && !takeCode(look, lanes[i])) clean = false;
    }
  }
  for (int i = 0; i < LANES; ++i) {
    decodeLaneInPlace(look, lanes[i]);
    results[i] = finish(lanes[i]);
  }
}

}  // namespace

void decodeRunsSideBySide(const DecodeTables& tables, StreamSpan span, const RunTask* tasks, RunResult* results,
                          int count) {
  static_assert(MAX_SIDE_BY_SIDE == 3, "a case for every count");
  switch (count) {
    case 1: decodeSideBySide<1>(tables, span, tasks, results); break;
    case 2: decodeSideBySide<2>(tables, span, tasks, results); break;
    case 3: decodeSideBySide<3>(tables, span, tasks, results); break;
    default: break;
  }
}

SingleCode decodeOneCode(const DecodeTables& tables, StreamSpan span, std::uint64_t bit) {
  const Lookups look = lookupsOf(tables);
  std::uint8_t value = 0;
  Lane lane{};
  lane.bytes = span.bytes;
  lane.position = bit;
  lane.next = &value;
  lane.end = span.endBit;
  takeCode(look, lane);
  return SingleCode{value, lane.position, lane.fault};
}

}  // namespace zep
