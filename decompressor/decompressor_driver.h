// SPDX-License-Identifier: MIT
// The entry of zep-down: start-up, the usage screen, the restore of the named
// archive under its own name, the prompt for the original name and the
// rename.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

// Runs zep-down for one command tail; returns the exit status.
int runDecompressor(Console& console, const std::string& commandTail);

}  // namespace zep
