// The command interpreter both programs hand their rename line to. It runs
// the line itself; no shell is ever started.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

// Carries out one command line; whatever it has to say goes to the console
// at the cursor. Its result is not reported: the callers do not look at it.
void runCommandLine(const std::string& line, Console& console);

}  // namespace zep
