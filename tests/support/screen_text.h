// SPDX-License-Identifier: MIT
// The characters of a screen model, for tests that compare text.
#pragma once

#include <string>

#include "shared/console/screen.h"

namespace zep::test {

// Row `row` (1..25) as its code page 437 bytes, trailing blanks removed.
std::string rowText(const Screen& screen, int row);

// `count` cells of row `row` from `column` on, blanks kept.
std::string textOf(const Screen& screen, int row, int column, int count);

}  // namespace zep::test
