// The compression sequence of zep-up, from counting to the final rename, and
// the state the run owns while it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "compressor/code_table.h"
#include "compressor/node_table.h"
#include "compressor/progress_report.h"
#include "shared/archive/archive_format.h"
#include "shared/blockio/block_reader.h"
#include "shared/blockio/file.h"
#include "shared/console/console.h"

namespace zep {

struct CompressorRun {
  BitValueTable bitValue{};
  NodeTable nodes;
  CodeTable codes;
  std::string inputName;
};

// Ends the run with "Overflow" for an input whose counts would not fit the
// 32-bit weights.
void checkInputLength(std::int64_t length);

// Sorts, builds the tree, assigns the codes from the root and renumbers the
// live nodes; returns the root's table index. Ends the run when the tree is
// too deep for the code tables.
std::int16_t prepareCodes(CompressorRun& run);

// Counting to the complete archive, for an input of `length` bytes (1 or
// more, within the limit) in the reader's fresh state. `openArchive` is
// called once, after the codes are known, and says where the archive goes.
// With `inputFile` (the reader's source) counting and coding take the fast
// paths over that file; without, the plain byte-by-byte loops.
// Returns the archive's length.
std::int64_t compressInput(CompressorRun& run, InputBlockReader& reader, std::int64_t length, Console& console,
                           ProgressReport& report, const std::function<ByteSink&()>& openArchive,
                           const File* inputFile = nullptr);

// Counts, builds the tree and the codes, writes the archive under the work
// name, reports and renames it. Ends the run through stopWithError on failure.
// Returns the exit status: a refused rename, whose message is on the screen,
// fails the run and leaves the archive under the work name.
int runCompressionSequence(Console& console, CompressorRun& run, File& input);

}  // namespace zep
