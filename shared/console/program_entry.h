// SPDX-License-Identifier: MIT
// What both programs do in main: the standard descriptors and the stop
// handlers first, the command tail (the arguments joined by single blanks),
// one console, and the run guard.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

using ProgramRun = int (*)(Console& console, const std::string& commandTail);

std::string commandTailFrom(int argc, char** argv);
int runProgram(int argc, char** argv, ProgramRun run);

}  // namespace zep
