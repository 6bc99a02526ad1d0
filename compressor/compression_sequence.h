// The compression sequence of zep-up, from counting to the final rename, and
// the state the run owns while it goes.
#pragma once

#include <string>

#include "compressor/node_table.h"
#include "shared/archive/archive_format.h"
#include "shared/blockio/file.h"
#include "shared/console/console.h"

namespace zep {

struct CompressorRun {
  BitValueTable bitValue{};
  NodeTable nodes;
  std::string inputName;
};

// Counts, builds the tree and the codes, writes the archive under the work
// name, reports and renames it. Ends the run through stopWithError on failure.
void runCompressionSequence(Console& console, CompressorRun& run, File& input);

}  // namespace zep
