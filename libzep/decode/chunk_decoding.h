// Decoding a stretch of the stream that lies in memory, bounded by bit
// positions instead of a count of bytes: from any bit, code after code, up
// to the first code boundary at or past a goal. A run never takes a bit past
// the end of the real bytes: the code that would need one stops it, as does
// an absent branch, and that code is not stored. Runs can start anywhere
// (a chunk of the stream whose first true boundary is not known yet) and
// can note where their codes start over their first bits, so that the run
// before them can find the boundary the two share. Two runs can share one
// thread, their lookups interleaved: two independent chains of loads keep
// the core busier than one.
#pragma once

#include <array>
#include <cstdint>

#include "decode/fast_decoder.h"
#include "format/results.h"

namespace zep {

// Readable bytes a stream in memory needs past its last real byte: a run
// peeks up to 8 bytes ahead of the bits it takes, and its last code may
// take up to MAX_CODE_BITS - 1 bits of filler before it is refused.
inline constexpr std::size_t STREAM_PAD_BYTES = 32;
static_assert(STREAM_PAD_BYTES >= 8 + (MAX_CODE_BITS + 7) / 8, "the peeks of the last code stay in the pad");

// Bytes of `out` past the room a run is given that it may write to (the
// bulk stores three bytes per lookup and moves on by the codes it found).
inline constexpr std::size_t RUN_OUT_SLACK = 4;

// The longest stretch a run notes its code starts over.
inline constexpr std::uint32_t MAX_RECORD_BITS = 1024;
static_assert(MAX_RECORD_BITS % 64 == 0, "the record is whole words");

// A stretch of the stream in memory: bit 0 is the top bit of bytes[0]; the
// real bits end at endBit, and STREAM_PAD_BYTES past the last real byte can
// be read.
struct StreamSpan {
  const std::uint8_t* bytes;
  std::uint64_t endBit;
};

struct DecodeTables {
  const DecodeTable& table;
  DecodeTreeView tree;
};

// The code starts over a run's first bits: bit k of `starts` is set when a
// code of the run starts k bits after the run's start (the start itself
// counts), or the run ends there. Bits from `known` on were not looked at.
struct StartRecord {
  std::array<std::uint64_t, MAX_RECORD_BITS / 64> starts{};
  std::uint32_t known = 0;

  bool startsAt(std::uint64_t offset) const {
    return offset < known && ((starts[offset / 64] >> (offset % 64)) & 1u) != 0;
  }
  // The codes of the run that start before `offset`.
  std::uint32_t codesBefore(std::uint64_t offset) const;
};

// What a run is asked to do: from startBit on, codes until the first code
// boundary at or past goalBit, into `out` (room for `room` codes and
// RUN_OUT_SLACK bytes more). With `record`, the code starts over the first
// recordBits bits (at most MAX_RECORD_BITS) are noted.
struct RunTask {
  std::uint64_t startBit = 0;
  std::uint64_t goalBit = 0;
  std::uint8_t* out = nullptr;
  std::uint32_t room = 0;
  StartRecord* record = nullptr;
  std::uint32_t recordBits = 0;
};

// Where a run stopped: after `codes` codes, at endBit, and why: Fault::NONE
// at the first boundary at or past its goal or on a full `out`; CUT_OFF on a
// code that needs a bit past the end of the real bytes; ABSENT_CHILD on a
// code that leads to a missing branch.
struct RunResult {
  std::uint64_t endBit = 0;
  std::uint32_t codes = 0;
  Fault fault = Fault::NONE;
};

RunResult decodeRunToGoal(const DecodeTables& tables, StreamSpan span, const RunTask& task);

// The runs decodeRunToGoal gives for each of `count` tasks (1 to
// MAX_SIDE_BY_SIDE), decoded side by side on the calling thread.
inline constexpr int MAX_SIDE_BY_SIDE = 3;
void decodeRunsSideBySide(const DecodeTables& tables, StreamSpan span, const RunTask* tasks, RunResult* results,
                          int count);

// One code at `bit`: its value and the bit after it, or a fault.
struct SingleCode {
  std::uint8_t value = 0;
  std::uint64_t endBit = 0;
  Fault fault = Fault::NONE;
};
SingleCode decodeOneCode(const DecodeTables& tables, StreamSpan span, std::uint64_t bit);

}  // namespace zep
