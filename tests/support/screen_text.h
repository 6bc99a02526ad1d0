// The characters of one row of a screen model, for tests that compare text.
#pragma once

#include <string>

#include "shared/console/screen.h"

namespace zep::test {

// Row `row` (1..25) as its code page 437 bytes, trailing blanks removed.
std::string rowText(const Screen& screen, int row);

}  // namespace zep::test
