// The restore through memory sources and sinks, as the driver runs it.
#include "tests/support/memory_restore.h"

#include <utility>

#include "libzep/memory_io.h"
#include "tests/support/percent_observer.h"
#include "tests/support/stop_message.h"

namespace zep::test {

MemoryRestore restoreInMemory(const Bytes& archive, ArchiveReader::Path path, const FastDecodeSettings& settings) {
  MemorySource source(archive);
  MemorySink sink;
  MemoryRestore restored;
  PercentObserver observer(archive, [&](std::int32_t percent) { restored.percents.push_back(percent); });
  restored.stopMessage = stopMessageOf([&] {
    const Result result = restoreArchive(source, sink, observer.control(), path, settings);
    restored.fault = result.fault;
    return result;
  });
  restored.bytes = std::move(sink.bytes);
  return restored;
}

}  // namespace zep::test
