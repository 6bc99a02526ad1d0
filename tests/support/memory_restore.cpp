// SPDX-License-Identifier: MIT
// The restore through memory sources and sinks, as the driver runs it.
#include "tests/support/memory_restore.h"

#include <functional>
#include <utility>

#include "common/memory_io.h"
#include "tests/support/bit_by_bit_coders.h"
#include "tests/support/percent_observer.h"
#include "tests/support/stop_message.h"

namespace zep::test {

namespace {

using Restorer = std::function<Result(ByteSource& archive, ByteSink& restored, const PassControl& control)>;

// Both public restores end here and differ only in the Restorer they pass, so their results can be
// compared field by field.
MemoryRestore restoreThrough(const Bytes& archive, const Restorer& restore) {
  MemorySource source(archive);
  MemorySink sink;
  MemoryRestore restored;
  // Each report adds one entry, so repeated percentages stay in the list. The lambda writes into
  // restored, which outlives the observer's use of it.
  PercentObserver observer(archive, [&](std::int32_t percent) { restored.percents.push_back(percent); });
  restored.stopMessage = stopMessageOf([&] {
    // The fault is noted here because the result itself goes on to stopMessageOf.
    const Result result = restore(source, sink, observer.control());
    restored.fault = result.fault;
    return result;
  });
  // Taken after a fault too, so the caller sees what had reached the sink.
  restored.bytes = std::move(sink.bytes);
  return restored;
}

}  // namespace

MemoryRestore restoreInMemory(const Bytes& archive, const DecodeSettings& settings) {
  return restoreThrough(archive, [&](ByteSource& source, ByteSink& sink, const PassControl& control) {
    return restoreArchive(source, sink, control, settings);
  });
}

MemoryRestore restoreBitByBitInMemory(const Bytes& archive) { return restoreThrough(archive, restoreBitByBit); }

}  // namespace zep::test
