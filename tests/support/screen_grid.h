// SPDX-License-Identifier: MIT
// Expected terminal screens, put together cell by cell from the screen rules:
// the text palette's colours by name, code page 437 text written into a grid
// in a colour on the light grey the programs paint on, and the grid the
// start-up clear leaves.
#pragma once

#include <string>

#include "tests/support/tmux_screen.h"

namespace zep::test {

// Text palette numbers, as TermCell holds them.
inline constexpr int BLUE = 1;
inline constexpr int RED = 4;
inline constexpr int LIGHT_GREY = 7;
inline constexpr int DARK_GREY = 8;
inline constexpr int LIGHT_BLUE = 9;
inline constexpr int LIGHT_CYAN = 11;
inline constexpr int LIGHT_RED = 12;
inline constexpr int YELLOW = 14;
inline constexpr int WHITE = 15;
// The bright half of the palette is the dark half with the intensity bit.
static_assert(DARK_GREY == 8 && LIGHT_BLUE == BLUE + DARK_GREY && LIGHT_RED == RED + DARK_GREY);

enum class Blink { Off, On };

// One glyph (UTF-8) in `foreground` on light grey.
TermCell cellOf(const std::string& glyph, int foreground, Blink blink = Blink::Off);

// Writes code page 437 text into the grid from (row, column) on.
void put(TermGrid& grid, int row, int column, const std::string& cp437, int foreground, Blink blink = Blink::Off);

// Every cell as the start-up clear leaves it: a blank in blue on light grey,
// blinking for zep-up, steady for zep-down.
TermGrid clearedScreen(Blink blink);

}  // namespace zep::test
