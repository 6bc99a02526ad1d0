// SPDX-License-Identifier: MIT
// Reading the screen model back as text.
#include "tests/support/screen_text.h"

#include <stdexcept>

namespace zep::test {

// Reads cells of the screen model back as text; rowText takes a whole row from textOf and then
// cuts its trailing blanks, so a blank row gives "".
std::string textOf(const Screen& screen, int row, int column, int count) {
  // The last cell read is column + count - 1; a count of 0 gives "".
  if (row < 1 || row > SCREEN_ROWS || column < 1 || count < 0 || column + count - 1 > SCREEN_COLUMNS) {
    throw std::out_of_range("cells outside the screen");
  }
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(screen.cell(row, column + i).character);
  return text;
}

std::string rowText(const Screen& screen, int row) {
  std::string text = textOf(screen, row, 1, SCREEN_COLUMNS);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace zep::test
