// SPDX-License-Identifier: MIT
// Any key bytes into the line editor, its echo starting anywhere on the
// screen: only Enter ends the line; the line never grows past its limit nor
// holds a control byte other than a tab; while the echo stays clear of the
// scrolling bottom row the cells from the start show exactly the line (a tab
// as a blank), the cells rubbed out are blank and the cursor stands after
// the last character; and keys without escape sequences or UTF-8 edit the
// line as the keys are documented to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "shared/console/line_editor.h"
#include "shared/console/screen.h"

namespace {

using zep::fuzz::FuzzInput;
using zep::fuzz::require;

// Printable ASCII, tab, Backspace and DEL, Ctrl+U and Ctrl+W: what the
// editor does with a key that starts no sequence.
void modelKey(std::string& line, std::uint8_t key) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if ((key >= 0x20 && key < 0x7F) || key == '\t') {
    if (line.size() < zep::LineEditor::LONGEST_LINE) line += static_cast<char>(key);
  } else if (key == 0x08 || key == 0x7F) {
    if (!line.empty()) line.pop_back();
  } else if (key == 0x15) {
    line.clear();
  } else if (key == 0x17) {
    while (!line.empty() && blank(line.back())) line.pop_back();
    while (!line.empty() && !blank(line.back())) line.pop_back();
  }
}

// The cell of the k-th character of the echo, counted from 0.
struct Place {
  int row, column;
};
Place placeOf(Place start, std::size_t k) {
  const std::size_t offset = static_cast<std::size_t>(start.column - 1) + k;
  return {start.row + static_cast<int>(offset / zep::SCREEN_COLUMNS), static_cast<int>(offset % zep::SCREEN_COLUMNS) + 1};
}

// No control byte but a tab is kept in the line.
bool takenKey(char c) { return c == '\t' || (static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F); }

std::uint8_t echoOf(char c) { return c == '\t' ? ' ' : static_cast<std::uint8_t>(c); }

std::uint8_t shownAt(const zep::Screen& screen, Place start, std::size_t k) {
  const Place at = placeOf(start, k);
  return screen.cell(at.row, at.column).character;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  zep::Screen screen;
  screen.setColor(static_cast<int>(input.choice(32)), static_cast<int>(input.choice(8)));
  const Place start{1 + static_cast<int>(input.choice(zep::SCREEN_ROWS)), 1 + static_cast<int>(input.choice(zep::SCREEN_COLUMNS))};
  screen.moveCursor(start.row, start.column);
  zep::LineEditor editor(screen);

  std::string model;
  bool modelHolds = true;  // no sequence or UTF-8 byte came yet
  std::size_t longest = 0;
  while (!input.empty()) {
    const std::uint8_t key = input.byte();
    modelHolds = modelHolds && key != 0x1B && key < 0x80;
    const bool entered = editor.feed(key);
    if (entered) require(key == '\r' || key == '\n');
    const std::string& line = editor.line();
    require(line.size() <= zep::LineEditor::LONGEST_LINE);
    // Characters are only ever added at the end.
    if (!line.empty()) require(takenKey(line.back()));
    if (modelHolds && !entered) {
      modelKey(model, key);
      require(model == line);
    }
    if (entered) break;

    longest = std::max(longest, line.size());
    // Rows below 24 never scroll; nor does the cell at row 24, column 80.
    if (longest == 0 || placeOf(start, longest - 1).row > zep::SCROLL_ROWS) continue;
    // Each key changes the cells next to the cursor only: the last
    // character, and the blank a rubbed-out one leaves. The whole echo is
    // compared at the end.
    if (!line.empty()) require(shownAt(screen, start, line.size() - 1) == echoOf(line.back()));
    if (line.size() < longest) require(shownAt(screen, start, line.size()) == ' ');
    // The cursor is where the next character goes: the cell after the last
    // one, which a cursor past the end of a row also stands for.
    const Place next = placeOf(start, line.size());
    const bool pastEnd = screen.rawColumn() == zep::PAST_END_COLUMN;
    require((pastEnd ? screen.rawRow() + 1 : screen.rawRow()) == next.row);
    require((pastEnd ? 1 : screen.rawColumn()) == next.column);
  }
  const std::string& line = editor.line();
  for (const char c : line) require(takenKey(c));
  if (longest > 0 && placeOf(start, longest - 1).row <= zep::SCROLL_ROWS) {
    for (std::size_t k = 0; k < longest; ++k) {
      require(shownAt(screen, start, k) == (k < line.size() ? echoOf(line[k]) : ' '));
    }
  }
  return 0;
}
