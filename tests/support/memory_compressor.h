// SPDX-License-Identifier: MIT
// zep-up's core run in memory: counting to the complete archive, on a byte
// vector instead of files, with its own console screen to look at.
#pragma once

#include <memory>

#include "compressor/progress_report.h"
#include "encode/compression.h"
#include "common/file.h"
#include "shared/console/console.h"
#include "tests/support/test_files.h"

namespace zep::test {

struct MemoryCompression {
  std::unique_ptr<Console> console;
  std::unique_ptr<CodeBook> book;
  std::unique_ptr<ProgressReport> report;
  Bytes archive;
  std::int64_t archiveLength = 0;
  bool archiveOpened = false;
  // The length the archive was opened for, to be reserved.
  std::int64_t plannedLength = -1;
};

// The steps the driver takes from a non-empty input on: "Analyzing Input
// File...", counting, tree, codes, the encoding pass and the final report,
// on the bit-by-bit coders (bit_by_bit_coders.h). A fault ends in the driver's stop (a RunStop thrown).
MemoryCompression compressInMemory(const Bytes& input);
// The same steps on the library's coders, which read the input at offsets: the
// input is written to a scratch file first; the archive still goes to memory.
MemoryCompression compressThroughFile(const Bytes& input);

// The same steps inside the programs' run guard, with the archive going to
// `archive` (which may fail, as a full disk does): a run stopped on the way
// leaves the stop report on the console, as the program shows it. With
// `throughFile` the library's coders, else the bit-by-bit ones.
struct GuardedCompression {
  std::unique_ptr<Console> console;
  std::unique_ptr<CodeBook> book;
  std::unique_ptr<ProgressReport> report;
  int exitStatus = -1;
};
GuardedCompression compressGuarded(const Bytes& input, bool throughFile, ByteSink& archive);

}  // namespace zep::test
