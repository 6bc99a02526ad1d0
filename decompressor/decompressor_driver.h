// The entry of zep-down: start-up, the usage screen, the restore of the named
// archive under its own name, the prompt for the original name and the
// rename.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

// The name as typed: the command tail with leading blanks skipped, trailing
// blanks kept. The archive is looked up under this form.
std::string typedArchiveName(const std::string& commandTail);
// archiveName: the typed name with the letters a-z upper-cased; the form the
// rename line uses.
std::string archiveNameFromCommandTail(const std::string& commandTail);

// Runs zep-down for one command tail; returns the exit status.
int runDecompressor(Console& console, const std::string& commandTail);

}  // namespace zep
