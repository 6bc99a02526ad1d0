// SPDX-License-Identifier: MIT
// The in-memory core run.
#include "tests/support/memory_compressor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "common/memory_io.h"
#include "shared/stop/run_stop.h"
#include "tests/support/bit_by_bit_coders.h"

namespace zep::test {

namespace {

// The file the library's coders read the input from: one file in memory for
// the whole process, rewritten for each input, so that a fuzzer's every input
// costs no directory and no file on a disk. Each run reads it through a
// descriptor of its own; runs on several threads at once would need a file
// each.
File scratchInputFile(const Bytes& input) {
  static const int scratch = ::memfd_create("zep-test-input", MFD_CLOEXEC);
  if (scratch < 0 || ::ftruncate(scratch, 0) != 0) throw std::runtime_error("no scratch file for the input");
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t wrote = ::pwrite(scratch, input.data() + done, input.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) throw std::runtime_error("cannot write the scratch input");
    done += static_cast<std::size_t>(wrote);
  }
  const int own = ::fcntl(scratch, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw std::runtime_error("no descriptor for the scratch input");
  return File(own, "input");
}

// The driver's screen before the counting, and a fresh code book.
std::unique_ptr<CodeBook> startRun(Console& console) {
  auto book = std::make_unique<CodeBook>();
  console.setColor(17, 7);
  console.clearScreen();
  console.writeText("Analyzing Input File...", false);
  return book;
}

// Counting to the final report, as the driver goes: a fault ends in the
// driver's stop. Returns the archive's length.
std::int64_t compress(Console& console, CodeBook& book, const Bytes& input, bool throughFile,
                      std::unique_ptr<ProgressReport>& report, ByteSink& archive, bool& archiveOpened,
                      std::int64_t* plannedLength = nullptr) {
  File file;
  MemorySource memory(input);
  std::unique_ptr<FileSource> fromFile;
  if (throughFile) {
    file = scratchInputFile(input);
    fromFile = std::make_unique<FileSource>(file);
  }
  ByteSource& source = throughFile ? static_cast<ByteSource&>(*fromFile) : memory;
  InputBlockReader reader(source);
  const auto length = static_cast<std::int64_t>(input.size());
  report = std::make_unique<ProgressReport>(console, length);
  std::int64_t archiveLength = 0;
  const OpenArchive open = [&](std::int64_t archiveBytes, ByteSink*& opened) {
    if (plannedLength != nullptr) *plannedLength = archiveBytes;
    archiveOpened = true;
    opened = &archive;
    return Result{};
  };
  const PassControl control{report.get(), nullptr};
  const Result compressed = throughFile ? compressInput(book, reader, length, control, open, archiveLength)
                                        : compressBitByBit(book, reader, length, control, open, archiveLength);
  report->drawNotedProgress();
  stopOnFault(compressed);
  report->showFinalReport(archiveLength);
  return archiveLength;
}

MemoryCompression compressToMemory(const Bytes& input, bool throughFile) {
  MemoryCompression result;
  result.console = std::make_unique<Console>(TerminalSettings{});
  result.book = startRun(*result.console);
  MemorySink sink;
  result.archiveLength =
      compress(*result.console, *result.book, input, throughFile, result.report, sink, result.archiveOpened,
               &result.plannedLength);
  result.archive = std::move(sink.bytes);
  return result;
}

}  // namespace

MemoryCompression compressInMemory(const Bytes& input) { return compressToMemory(input, false); }
MemoryCompression compressThroughFile(const Bytes& input) { return compressToMemory(input, true); }

GuardedCompression compressGuarded(const Bytes& input, bool throughFile, ByteSink& archive) {
  GuardedCompression result;
  // Nowhere to draw: the screen model is what the test looks at.
  TerminalSettings settings;
  settings.outputFd = -1;
  result.console = std::make_unique<Console>(settings);
  result.book = startRun(*result.console);
  result.exitStatus = runGuarded(*result.console, [&](Console& console) {
    bool opened = false;
    compress(console, *result.book, input, throughFile, result.report, archive, opened);
    return EXIT_FINISHED;
  });
  return result;
}

}  // namespace zep::test
