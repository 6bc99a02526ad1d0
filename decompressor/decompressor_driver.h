// The entry of zep-down.
#pragma once

#include <string>

#include "shared/console/console.h"

namespace zep {

int runDecompressor(Console& console, const std::string& commandTail);

}  // namespace zep
