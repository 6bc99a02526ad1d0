// SPDX-License-Identifier: MIT
// The compression sequence of zep-up, from counting to the final rename:
// the library's compression with the screens, the work file and the rename
// around it.
#pragma once

#include <string>

#include "shared/console/console.h"
#include "stages.h"

namespace zep {

// Counts, builds the tree and the codes (in the room `compression` took),
// writes the archive under the work name, reports and renames it to
// `inputName`'s base name. Ends the run through stopWithError on failure. Returns the exit status: a refused
// rename, whose message is on the screen, fails the run and leaves the
// archive under the work name.
int runCompressionSequence(Console& console, FileCompression& compression, const std::string& inputName,
                           File& input);

}  // namespace zep
