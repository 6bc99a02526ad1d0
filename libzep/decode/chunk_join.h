// SPDX-License-Identifier: MIT
// The join of a decoded chunk to the true codes before it, as every restore
// in chunks makes it (the chunked decoding on threads, the page's workers).
//
// A chunk after the first was decoded from its first bit as if a code
// started there, noting where its codes start over its first bits. From the
// true boundary where the codes before it ended, true codes are decoded one
// by one (the bridge) until one ends where the chunk's decoder also started
// a code: from there on the chunk's codes are the true ones, and its output
// joins after that code's count. When the two never meet within the noted
// bits, or the bridge is full, the chunk is decoded again from the true
// boundary. The first chunk (a task without a record) starts on the first
// code and is in step from its start.
#pragma once

#include <cstdint>

#include "decode/decode_loop.h"

namespace zep {

enum class JoinWay {
  FROM_START,     // the first chunk: in step from its first bit
  IN_STEP,        // the bridge met a start the chunk's decoder noted
  DECODED_AGAIN,  // out of step through the noted bits, or the bridge full
  BRIDGED_ALL,    // the codes still wanted all fitted in the bridge
  FAULT,          // a true code of the bridge is faulty
};

struct ChunkJoin {
  // True codes decoded before the run's first kept code.
  std::uint32_t bridged = 0;
  // The run's first kept code (the codes before it were out of step).
  std::uint32_t from = 0;
  // The chunk's run, or the one decoded again from the true boundary.
  RunResult run;
  // The true boundary the run's codes from the `from`th on start at, in the
  // span's bits.
  std::uint64_t runFrom = 0;
  // The true bytes: the bridge's, then the run's from the `from`th, in the
  // task's output just before and from its `from`th byte.
  std::uint8_t* kept = nullptr;
  std::uint64_t keptCodes = 0;
  // When keptCodes is all the codes still wanted: the bit after the last.
  std::uint64_t lastCodeEnd = 0;
  JoinWay way = JoinWay::FROM_START;
  // The fault of the code after the kept ones, when they are not all the
  // codes still wanted: a bridge code's, or the run's.
  Fault fault = Fault::NONE;
};

// Joins the chunk that `task` decoded into `run` (decodeRun's, over `span`)
// to the true codes before it, which end on the span's bit `boundary`, with
// `wanted` codes (at least 1) still to restore. The task's output must have
// `bridgeRoom` bytes of room before it; `bridge` holds that many codes while
// they are decoded.
ChunkJoin joinChunk(const DecodeTables& tables, StreamSpan span, const RunTask& task, const RunResult& run,
                    std::uint64_t boundary, std::uint64_t wanted, std::uint8_t* bridge, std::uint32_t bridgeRoom);

}  // namespace zep
