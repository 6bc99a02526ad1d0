// SPDX-License-Identifier: MIT
// The join of a decoded chunk to the true codes before it: the bridge of
// true codes up to a start the chunk's decoder noted, or the chunk decoded
// again from the true boundary.
#include "decode/chunk_join.h"

#include <algorithm>
#include <cstring>

namespace zep {

ChunkJoin joinChunk(const DecodeTables& tables, StreamSpan span, const RunTask& task, const RunResult& run,
                    std::uint64_t boundary, std::uint64_t wanted, std::uint8_t* bridge, std::uint32_t bridgeRoom) {
  // Locals while the bridge grows: its stores may alias what the result
  // holds, which would keep every count in memory.
  RunResult kept = run;
  std::uint32_t from = 0;
  std::uint32_t bridged = 0;
  std::uint64_t runFrom = task.startBit;
  JoinWay way = JoinWay::FROM_START;
  if (task.record != nullptr) {
    const StartRecord& record = *task.record;
    std::uint64_t bit = boundary;
    for (;;) {
      const std::uint64_t offset = bit - task.startBit;
      if (bit >= task.startBit && record.startsAt(offset)) {
        from = record.codesBefore(offset);
        way = JoinWay::IN_STEP;
        break;
      }
      if (bridged == wanted) {
        kept = RunResult{bit, 0, Fault::NONE};
        way = JoinWay::BRIDGED_ALL;
        break;
      }
      if (bridged == bridgeRoom || bit >= task.startBit + record.known) {
        RunTask again = task;
        again.startBit = bit;
        again.record = nullptr;
        again.recordBits = 0;
        kept = decodeRun(tables, span, again);
        way = JoinWay::DECODED_AGAIN;
        break;
      }
      const SingleCode code = decodeOneCode(tables, span, bit);
      if (code.fault != Fault::NONE) {
        // The true codes before the faulty one are still the restore's.
        ChunkJoin join;
        join.bridged = bridged;
        join.run = kept;
        join.runFrom = task.startBit;
        join.kept = task.out - bridged;
        std::memcpy(join.kept, bridge, bridged);
        join.keptCodes = bridged;
        join.way = JoinWay::FAULT;
        join.fault = code.fault;
        return join;
      }
      bridge[bridged++] = code.value;
      bit = code.endBit;
    }
    runFrom = bit;
  }
  ChunkJoin join;
  join.bridged = bridged;
  join.from = from;
  join.run = kept;
  join.runFrom = runFrom;
  join.way = way;
  join.kept = task.out + from - bridged;
  std::memcpy(join.kept, bridge, bridged);
  const std::uint64_t runCodes = kept.codes - from;
  const std::uint64_t fromRun = std::min<std::uint64_t>(runCodes, wanted - bridged);
  join.keptCodes = bridged + fromRun;
  if (join.keptCodes == wanted) {
    // The run went on past the last code only when it took more codes.
    std::uint64_t end = kept.endBit;
    if (fromRun != runCodes) {
      end = runFrom;
      for (std::uint64_t k = 0; k < fromRun; ++k) end = decodeOneCode(tables, span, end).endBit;
    }
    join.lastCodeEnd = end;
  } else {
    join.fault = kept.fault;
  }
  return join;
}

}  // namespace zep
