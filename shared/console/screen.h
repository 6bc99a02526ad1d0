// SPDX-License-Identifier: MIT
// The 80 x 25 character-cell screen that both programs paint: cells, current
// colours and cursor, and the text operations with their exact row rules.
// It knows nothing of terminals; the terminal layer draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zep {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
// Rows 1..24 scroll; row 25 lies outside the scroll window and never moves.
inline constexpr int SCROLL_ROWS = 24;
// The cursor column after a character was written in column 80: the row
// change is still to come.
inline constexpr int PAST_END_COLUMN = SCREEN_COLUMNS + 1;

// A cell attribute as the text palette packs it: foreground 0..15 in bits
// 0-3, background 0..7 in bits 4-6, blink in bit 7.
struct Attribute {
  std::uint8_t packed = 0x07;

  static constexpr Attribute make(int foreground, bool blink, int background) {
    return Attribute{static_cast<std::uint8_t>((foreground & 15) | ((background & 7) << 4) |
                                               (blink ? 0x80 : 0))};
  }
  constexpr int foreground() const { return packed & 15; }
  constexpr int background() const { return (packed >> 4) & 7; }
  constexpr bool blink() const { return (packed & 0x80) != 0; }
  friend constexpr bool operator==(Attribute, Attribute) = default;
};

struct Cell {
  std::uint8_t character = ' ';  // a code page 437 byte
  Attribute attribute;
  friend constexpr bool operator==(Cell, Cell) = default;
};

using ScreenRow = std::array<Cell, SCREEN_COLUMNS>;
using ScreenCells = std::array<ScreenRow, SCREEN_ROWS>;

class Screen {
 public:
  void showCursor() { cursorVisible_ = true; }
  bool cursorVisible() const { return cursorVisible_; }

  // Foreground 0..31 (16..31 blink), background 0..7; the one-argument form
  // keeps the background.
  void setColor(int foreground);
  void setColor(int foreground, int background);
  int currentForeground() const { return foreground_; }
  int currentBackground() const { return background_; }

  void clearScreen();
  // Row 1..25, column 1..80; nothing is written.
  void moveCursor(int row, int column);
  // Where the next character will go (the row after a past-the-end cursor,
  // or row 24 again, since writing there scrolls).
  std::int16_t cursorRow() const;
  // Column 1..80; a cursor past the end of its row reads as column 1.
  std::int16_t cursorColumn() const;

  void writeText(std::string_view text, bool endsLine);
  void writeNumber(std::int32_t value);
  // "Go to a new row": column 1 of the next row, scrolling rows 1..24 on row 24.
  void newRow();
  // Puts one byte at the cursor as echo does: no fit test, wraps past the end.
  void putCharacter(std::uint8_t character);

  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  const ScreenCells& cells() const { return cells_; }
  // The raw cursor, column 81 included; the terminal layer places its own
  // cursor from it.
  int rawRow() const { return row_; }
  int rawColumn() const { return column_; }
  // Grows with every change, so a drawer can tell whether anything moved.
  std::uint64_t generation() const { return generation_; }

 private:
  Attribute currentAttribute() const;
  void scrollUp();

  ScreenCells cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  bool cursorVisible_ = false;
  std::uint64_t generation_ = 0;
};

// The text writeNumber writes: sign or blank, digits, one blank.
// Returns the length put into buffer (at most 12 bytes).
int formatNumber(std::int32_t value, char* buffer);

}  // namespace zep
