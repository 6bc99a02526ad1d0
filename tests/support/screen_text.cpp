// Reading a row of the screen model back as text.
#include "tests/support/screen_text.h"

namespace zep::test {

std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) text += static_cast<char>(screen.cell(row, column).character);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace zep::test
