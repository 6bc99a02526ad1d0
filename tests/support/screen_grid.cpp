// SPDX-License-Identifier: MIT
// Building expected terminal screens.
#include "tests/support/screen_grid.h"

#include <cstdint>

#include "shared/console/cp437.h"

namespace zep::test {

// Fills expected grids through one chain: clearedScreen hands put a row of blanks for each row,
// and put turns each byte into a cell through cellOf, which fixes the background to light grey.
TermCell cellOf(const std::string& glyph, int foreground, Blink blink) {
  return TermCell{glyph, foreground, LIGHT_GREY, blink == Blink::On, false};
}

void put(TermGrid& grid, int row, int column, const std::string& cp437, int foreground, Blink blink) {
  for (char c : cp437) {
    // One byte fills one column, however many UTF-8 bytes its glyph takes.
    grid.at(row, column++) = cellOf(std::string(cp437Glyph(static_cast<std::uint8_t>(c))), foreground, blink);
  }
}

TermGrid clearedScreen(Blink blink) {
  TermGrid grid;
  for (int row = 1; row <= grid.rows(); ++row) put(grid, row, 1, std::string(grid.columns(), ' '), BLUE, blink);
  return grid;
}

}  // namespace zep::test
