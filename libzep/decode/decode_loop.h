// SPDX-License-Identifier: MIT
// The one decode loop: every decoder of the codes (the windowed restore,
// the chunks of the chunked decoding, their joins) runs it over a stretch of
// the stream in memory (a StreamSpan, common/bit_stream.h), bounded by bit
// positions: from any bit, code after code, until `room` codes are stored or
// up to the first code boundary at or past a goal. A run never takes a bit
// past the end of the span's real bits: the code that would need one stops
// it, as does an absent branch, and that code is not stored.
//
// So a window that is refilled as input arrives is decoded run by run: a run
// that stops with CUT_OFF stands at the start of the code that needs the
// bits after the window's end; once they are in (the bytes from that code's
// byte on moved to the front, or more appended), the next run starts there
// and gives exactly the codes one run over the whole stream gives. Only
// when no more input can come is CUT_OFF the archive's fault.
//
// Runs can start anywhere (a chunk of the stream whose first true boundary
// is not known yet) and can note where their codes start over their first
// bits, so that the run before them can find the boundary the two share. Up
// to three runs can share one thread, their lookups interleaved: independent
// chains of loads keep the core busier than one.
#pragma once

#include <array>
#include <cstdint>

#include "format/archive_format.h"
#include "common/bit_stream.h"
#include "decode/decode_table.h"
#include "common/results.h"

namespace zep {

// The loop walks a refused last code into the pad of the stream in memory.
static_assert(STREAM_PAD_BYTES >= 8 + (MAX_LAST_NODE + 7) / 8 + 1, "the peeks of the last code stay in the pad");

// Bytes of `out` past the room a run is given that it may write to (the
// bulk stores three bytes per lookup and moves on by the codes it found).
inline constexpr std::size_t RUN_OUT_SLACK = 4;

// The longest stretch a run notes its code starts over.
inline constexpr std::uint32_t MAX_RECORD_BITS = 1024;
static_assert(MAX_RECORD_BITS % 64 == 0, "the record is whole words");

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

// A goal no run reaches: the run ends on its room or a fault.
inline constexpr std::uint64_t NO_GOAL = UINT64_MAX;

// What a run is asked to do: from startBit on, codes until the first code
// boundary at or past goalBit, into `out` (room for `room` codes and
// RUN_OUT_SLACK bytes more). With `record`, the code starts over the first
// recordBits bits (at most MAX_RECORD_BITS) are noted.
struct RunTask {
  std::uint64_t startBit = 0;
  std::uint64_t goalBit = NO_GOAL;
  std::uint8_t* out = nullptr;
  std::uint32_t room = 0;
  StartRecord* record = nullptr;
  std::uint32_t recordBits = 0;
};

// Where a run stopped: after `codes` codes, at endBit (the bit after its last
// code, where the code it refused starts), and why: Fault::NONE at the first
// boundary at or past its goal or on a full `out`; CUT_OFF on a code that
// needs a bit past the span's endBit; ABSENT_CHILD on a code that leads to a
// missing branch (within the span's bits).
struct RunResult {
  std::uint64_t endBit = 0;
  std::uint32_t codes = 0;
  Fault fault = Fault::NONE;
};

RunResult decodeRun(const DecodeTables& tables, StreamSpan span, const RunTask& task);

// The runs decodeRun gives for each of `count` tasks (1 to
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
