// zep-up's core run in memory: counting to the complete archive, on a byte
// vector instead of files, with its own console screen to look at.
#pragma once

#include <memory>

#include "compressor/compression_sequence.h"
#include "shared/console/console.h"
#include "tests/support/test_files.h"

namespace zep::test {

struct MemoryCompression {
  std::unique_ptr<Console> console;
  std::unique_ptr<CompressorRun> run;
  std::unique_ptr<ProgressReport> report;
  Bytes archive;
  std::int64_t archiveLength = 0;
  bool archiveOpened = false;
};

// The steps the driver takes from a non-empty input on: "Analyzing Input
// File...", counting, tree, codes, the encoding pass and the final report.
MemoryCompression compressInMemory(const Bytes& input);

}  // namespace zep::test
