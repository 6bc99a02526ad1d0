// SPDX-License-Identifier: MIT
// zep-down's usage screen, painted when no archive name is given.
#pragma once

#include "shared/console/console.h"

namespace zep {

// Paints rows 1 to 13 from the cursor on a freshly cleared screen, all on
// background 7: the message, the logo, the signature and the notice.
void paintDecompressorUsage(Console& console);

}  // namespace zep
