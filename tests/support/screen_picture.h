// SPDX-License-Identifier: MIT
// An SVG picture of a screen read back into cells: what each cell of the
// grid shows (its glyph, the colours it is filled with, whether it blinks)
// and where the cursor stands, so that a test compares a picture with the
// screen it was drawn from rather than with markup.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zep::test {

struct PictureCell {
  std::string glyph;       // UTF-8; "" where only the background shows
  std::string foreground;  // "#rrggbb" of the glyph; "" with no glyph
  std::string background;  // "#rrggbb"; "" where nothing is drawn
  bool blink = false;
  friend bool operator==(const PictureCell&, const PictureCell&) = default;
};

struct PictureCursor {
  int row = 0;
  int column = 0;
  std::string colour;
  friend bool operator==(const PictureCursor&, const PictureCursor&) = default;
};

struct ScreenPicture {
  int rows = 0;
  int columns = 0;
  std::vector<PictureCell> cells;  // row by row
  std::optional<PictureCursor> cursor;
  bool blinkAnimated = false;  // the style makes .blink blink
  std::string error;           // the first thing that could not be read
  PictureCell& at(int row, int column) { return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)]; }
  const PictureCell& at(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
  }
};

// Reads the rectangles (backgrounds, and the cursor's underline) and text
// elements of `svg`, placing them by cells of `cellWidth` x `cellHeight`.
// Anything out of the grid, off a cell's edge, or not well escaped is an
// error.
ScreenPicture readScreenPicture(const std::string& svg, int rows, int columns, int cellWidth, int cellHeight);

// The cells that differ, one line each (at most a few); "" when none.
std::string pictureDifferences(const ScreenPicture& seen, const ScreenPicture& expected);

}  // namespace zep::test
