// SPDX-License-Identifier: MIT
// Windows has no job control of terminals: a console's programs are never
// stopped for reading or writing it, so a run is always in its foreground.
#include "shared/signals/terminal_job.h"

namespace zep {

bool inForegroundOf(int /*fd*/) { return true; }

bool writeWouldStop(int /*fd*/) { return false; }

}  // namespace zep
