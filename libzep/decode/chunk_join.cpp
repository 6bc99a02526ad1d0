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
  ChunkJoin join;
  join.run = run;
  join.runFrom = task.startBit;
  if (task.record != nullptr) {
    const StartRecord& record = *task.record;
    std::uint64_t bit = boundary;
    for (;;) {
      const std::uint64_t offset = bit - task.startBit;
      if (bit >= task.startBit && record.startsAt(offset)) {
        join.from = record.codesBefore(offset);
        join.way = JoinWay::IN_STEP;
        break;
      }
      if (join.bridged == wanted) {
        join.run = RunResult{bit, 0, Fault::NONE};
        join.way = JoinWay::BRIDGED_ALL;
        break;
      }
      if (join.bridged == bridgeRoom || bit >= task.startBit + record.known) {
        RunTask again = task;
        again.startBit = bit;
        again.record = nullptr;
        again.recordBits = 0;
        join.run = decodeRun(tables, span, again);
        join.way = JoinWay::DECODED_AGAIN;
        break;
      }
      const SingleCode code = decodeOneCode(tables, span, bit);
      if (code.fault != Fault::NONE) {
        // The true codes before the faulty one are still the restore's.
        join.kept = task.out - join.bridged;
        std::memcpy(join.kept, bridge, join.bridged);
        join.keptCodes = join.bridged;
        join.way = JoinWay::FAULT;
        join.fault = code.fault;
        return join;
      }
      bridge[join.bridged++] = code.value;
      bit = code.endBit;
    }
    join.runFrom = bit;
  }
  join.kept = task.out + join.from - join.bridged;
  std::memcpy(join.kept, bridge, join.bridged);
  const std::uint64_t runCodes = join.run.codes - join.from;
  const std::uint64_t fromRun = std::min<std::uint64_t>(runCodes, wanted - join.bridged);
  join.keptCodes = join.bridged + fromRun;
  if (join.keptCodes == wanted) {
    // The run went on past the last code only when it took more codes.
    join.lastCodeEnd = join.run.endBit;
    if (fromRun != runCodes) {
      join.lastCodeEnd = join.runFrom;
      for (std::uint64_t k = 0; k < fromRun; ++k) join.lastCodeEnd = decodeOneCode(tables, span, join.lastCodeEnd).endBit;
    }
  } else {
    join.fault = join.run.fault;
  }
  return join;
}

}  // namespace zep
