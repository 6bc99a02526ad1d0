// SPDX-License-Identifier: MIT
// Drawing the 80 x 25 screen model as an SVG picture: one cell grid in the
// 16 colours of the text palette, code page 437 glyphs, blinking cells
// animated. The same screen always gives the same bytes.
#pragma once

#include <string>

#include "shared/console/screen.h"

namespace zep {

inline constexpr int SVG_CELL_WIDTH = 10;
inline constexpr int SVG_CELL_HEIGHT = 20;

std::string renderScreenSvg(const Screen& screen);

}  // namespace zep
