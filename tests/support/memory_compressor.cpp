// The in-memory core run.
#include "tests/support/memory_compressor.h"

#include "shared/blockio/memory_io.h"

namespace zep::test {

MemoryCompression compressInMemory(const Bytes& input) {
  MemoryCompression result;
  result.console = std::make_unique<Console>(TerminalSettings{});
  result.run = std::make_unique<CompressorRun>();
  CompressorRun& run = *result.run;
  run.bitValue = makeBitValue();
  initNodeTable(run.nodes);
  Console& console = *result.console;
  console.setColor(17, 7);
  console.clearScreen();
  console.writeText("Analyzing Input File...", false);

  MemorySource source(input);
  InputBlockReader reader(source);
  const auto length = static_cast<std::int64_t>(input.size());
  result.report = std::make_unique<ProgressReport>(console, length);
  MemorySink sink;
  result.archiveLength = compressInput(run, reader, length, console, *result.report, [&]() -> ByteSink& {
    result.archiveOpened = true;
    return sink;
  });
  result.report->showFinalReport(result.archiveLength);
  result.archive = std::move(sink.bytes);
  return result;
}

}  // namespace zep::test
