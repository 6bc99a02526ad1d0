// SPDX-License-Identifier: MIT
// The screen model's operations, row change, fit test and scrolling included.
#include "shared/console/screen.h"

#include <algorithm>

#include "shared/stop/run_stop.h"

namespace zep {

// Keeps a grid of cells, a cursor and the current colours, which apply only to cells written or
// blanked later. Text enters through writeText, which decides on a row change, then goes byte by
// byte to putCharacter; newRow scrolls when the cursor is on row 24. Column 81 means the row
// change is still pending until the next character. Cell and cursor changes raise generation_,
// colour changes do not.
void Screen::setColor(int foreground) {
  if (foreground < 0 || foreground > 31) stopWithError("Illegal function call");
  foreground_ = foreground;
}

void Screen::setColor(int foreground, int background) {
  if (background < 0 || background > 7) stopWithError("Illegal function call");
  // Runs before background_ is stored because it throws on a bad foreground: a failed call leaves
  // both colours as they were.
  setColor(foreground);
  background_ = background;
}

Attribute Screen::currentAttribute() const {
  // Foreground 20 becomes colour 4 with blink.
  return Attribute::make(foreground_ % 16, foreground_ >= 16, background_);
}

void Screen::clearScreen() {
  const Cell blank{' ', currentAttribute()};
  for (auto& screenRow : cells_) screenRow.fill(blank);
  row_ = 1;
  column_ = 1;
  ++generation_;
}

void Screen::moveCursor(int row, int column) {
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
    stopWithError("Illegal function call");
  }
  row_ = row;
  column_ = column;
  ++generation_;
}

std::int16_t Screen::cursorRow() const {
  if (column_ == PAST_END_COLUMN && row_ < SCROLL_ROWS) return static_cast<std::int16_t>(row_ + 1);
  return static_cast<std::int16_t>(row_);
}

std::int16_t Screen::cursorColumn() const {
  return static_cast<std::int16_t>(column_ == PAST_END_COLUMN ? 1 : column_);
}

void Screen::scrollUp() {
  // Rows 2..24 move to 1..23; the ranges overlap, and a forward copy reads each row before
  // overwriting it.
  std::copy(cells_.begin() + 1, cells_.begin() + SCROLL_ROWS, cells_.begin());
  cells_[SCROLL_ROWS - 1].fill(Cell{' ', currentAttribute()});
}

void Screen::newRow() {
  // Row 25 is outside the scroll window; a cursor there only returns to column 1.
  if (row_ == SCROLL_ROWS) {
    scrollUp();
  } else if (row_ < SCROLL_ROWS) {
    ++row_;
  }
  column_ = 1;
  ++generation_;
}

void Screen::putCharacter(std::uint8_t character) {
  if (column_ == PAST_END_COLUMN) newRow();
  cells_[row_ - 1][column_ - 1] = Cell{character, currentAttribute()};
  ++column_;
  ++generation_;
}

void Screen::writeText(std::string_view text, bool endsLine) {
  const int room = PAST_END_COLUMN - column_;
  // At column 78 three characters fit and four start on a new row; from column 1 longer text
  // simply wraps in putCharacter.
  if (static_cast<int>(text.size()) > room && column_ != 1) newRow();
  for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
  if (endsLine) newRow();
  ++generation_;
}

int formatNumber(std::int32_t value, char* buffer) {
  // Work on the magnitude in 64 bits so that -2147483648 needs no special case.
  std::int64_t magnitude = value;
  int length = 0;
  buffer[length++] = value < 0 ? '-' : ' ';
  if (magnitude < 0) magnitude = -magnitude;
  // Ten digits hold 2147483648, the largest magnitude; they are produced lowest first and copied
  // out in reverse.
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) buffer[length++] = digits[--count];
  buffer[length++] = ' ';
  return length;
}

void Screen::writeNumber(std::int32_t value) {
  char buffer[12];
  const int length = formatNumber(value, buffer);
  writeText(std::string_view(buffer, static_cast<std::size_t>(length)), false);
}

}  // namespace zep
