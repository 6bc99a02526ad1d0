// The compression sequence of zep-up, from counting to the final rename:
// the library's compression with the screens, the work file and the rename
// around it.
#pragma once

#include <string>

#include "encode/compression.h"
#include "io/file.h"
#include "shared/console/console.h"

namespace zep {

// Counts, builds the tree and the codes, writes the archive under the work
// name, reports and renames it to `inputName`'s base name. Ends the run
// through stopWithError on failure. Returns the exit status: a refused
// rename, whose message is on the screen, fails the run and leaves the
// archive under the work name.
int runCompressionSequence(Console& console, CompressorRun& run, const std::string& inputName, File& input);

}  // namespace zep
