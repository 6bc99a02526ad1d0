// SPDX-License-Identifier: MIT
// zep-up's usage screen, painted when no file name is given.
#pragma once

#include "shared/console/console.h"

namespace zep {

// Paints rows 1 to 14 from the cursor on a freshly cleared screen: the
// title, the subtitle and the box with the command line.
void paintCompressorUsage(Console& console);

}  // namespace zep
