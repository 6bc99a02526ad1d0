// SPDX-License-Identifier: MIT
// The entry of zep-up: start-up, usage screen, input check, then the
// compression sequence in its fixed order.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

// Runs zep-up for one command tail; returns the exit status.
int runCompressor(Console& console, const std::string& commandTail);

}  // namespace zep
