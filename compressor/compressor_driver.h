// The entry of zep-up: start-up, usage screen, input check, then the
// compression sequence in its fixed order.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

// The name the command tail gives: leading blanks skipped, a-z upper-cased,
// everything up to a carriage return or the end kept (trailing blanks too).
std::string nameFromCommandTail(const std::string& tail);
// Leading blanks skipped and cut at a carriage return, but letters as typed:
// the first form a name is looked up in.
std::string typedNameFromCommandTail(const std::string& tail);

// Runs zep-up for one command tail; returns the exit status.
int runCompressor(Console& console, const std::string& commandTail);

}  // namespace zep
