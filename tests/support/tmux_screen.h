// SPDX-License-Identifier: MIT
// End-to-end screen tests: a program runs in a detached tmux pane of a fixed
// size; the test types at it, waits for it, and reads the pane back as a grid
// of cells (glyph, colours, blink) to compare cell for cell.
//
// Two views of the same run are offered. tmux's own capture shows what the
// terminal really holds, but it does not report the background of cells that
// an erase blanked. The raw bytes the program wrote are therefore recorded as
// well and can be replayed through a small ANSI interpreter, which knows
// every cell's background.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "shared/console/screen.h"
#include "tests/support/test_files.h"

namespace zep::test {

// The terminal's default colour, as SGR 39 / 49 select it.
inline constexpr int DEFAULT_COLOUR = -1;

struct TermCell {
  std::string glyph = " ";  // one character as UTF-8
  // Colours as text palette numbers (SGR 34 is 1, blue; 91 is 12, light
  // red), or the default.
  int foreground = DEFAULT_COLOUR;  // 0..15 (90-97 give 8..15)
  int background = DEFAULT_COLOUR;  // 0..7 (100-107 give 8..15)
  bool blink = false;
  bool bold = false;  // kept apart: bold is not the same as a bright colour
  friend bool operator==(const TermCell&, const TermCell&) = default;
};

std::string describe(const TermCell& cell);

class TermGrid {
 public:
  TermGrid(int rows = SCREEN_ROWS, int columns = SCREEN_COLUMNS);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Row and column count from 1, as on the screen.
  TermCell& at(int row, int column) { return cells_[index(row, column)]; }
  const TermCell& at(int row, int column) const { return cells_[index(row, column)]; }
  // The glyphs of a row, trailing blanks removed.
  std::string rowText(int row) const;
  friend bool operator==(const TermGrid&, const TermGrid&) = default;

 private:
  std::size_t index(int row, int column) const;
  int rows_;
  int columns_;
  std::vector<TermCell> cells_;
};

// The cells a terminal shows for the screen model: each code page 437 byte as
// its glyph, colours as the palette numbers (or the default colour for both
// when `colour` is false), blink kept. The grid may be smaller or larger than
// 80 x 25; it shows the model in its top-left corner.
TermGrid gridFromScreen(const Screen& screen, bool colour = true, int rows = SCREEN_ROWS,
                        int columns = SCREEN_COLUMNS);

// Empty when equal; otherwise the first few differing cells, for a failure
// message. Cells listed in `ignore` (row, column pairs) are not compared.
std::string differences(const TermGrid& actual, const TermGrid& expected,
                        const std::vector<std::pair<int, int>>& ignore = {});

// Parses the output of `capture-pane -p -e -N`: one line per row, SGR
// sequences as tmux writes them, attributes carried from line to line.
TermGrid parseCapture(const std::string& captured, int rows, int columns);

// A small ANSI interpreter: enough of a VT100 with xterm colours to replay
// what the programs write. Anything it does not know is counted and listed,
// so a test can insist that nothing unexpected was sent.
class AnsiReplay {
 public:
  AnsiReplay(int rows = SCREEN_ROWS, int columns = SCREEN_COLUMNS);
  void feed(const std::string& bytes);

  const TermGrid& grid() const { return grid_; }
  // 1-based; the column may be columns()+1 while a wrap is pending.
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  // Lines the screen scrolled up by (a line feed on the last row, or a wrap
  // from the bottom-right cell).
  int scrolls() const { return scrolls_; }
  // Whether the attributes in force are the terminal's defaults.
  bool attributesReset() const { return current_ == TermCell{}; }
  const std::vector<std::string>& unknownSequences() const { return unknown_; }
  bool alternateScreenUsed() const { return alternateScreen_; }

 private:
  void put(const std::string& glyph);
  void lineFeed();
  void control(char final, const std::string& parameters);
  void sgr(const std::vector<int>& values);
  void erase(int row, int fromColumn, int toColumn);

  TermGrid grid_;
  TermCell current_;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = true;
  bool alternateScreen_ = false;
  int scrolls_ = 0;
  std::vector<std::string> unknown_;
  std::string pending_;  // an incomplete sequence or UTF-8 character
};

struct TmuxRun {
  std::vector<std::string> arguments;
  std::string directory;  // empty: the test's own working directory
  std::vector<std::string> environment;  // NAME=value entries
  // Removed from the program's environment; NO_COLOR by default so that a
  // setting of the test's own environment does not leak in.
  std::vector<std::string> unset = {"NO_COLOR"};
  int rows = SCREEN_ROWS;
  int columns = SCREEN_COLUMNS;
};

// The first line of every test that starts a TmuxScreen: where tmux is not
// on PATH the test is skipped (CTest shows it as Skipped) with the reason,
// instead of failing on its first tmux command.
#define ZEP_SKIP_WITHOUT_TMUX()                  \
  if (!::zep::test::findOnPath("tmux")) GTEST_SKIP() \
      << "tmux is not installed (Debian package tmux; tools/install-test-deps installs it)"

// One program in its own tmux server (own socket), killed with the object.
class TmuxScreen {
 public:
  TmuxScreen(const std::string& program, const TmuxRun& run = {});
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Text typed as it is, byte for byte.
  void type(const std::string& text);
  // tmux key names: "Enter", "C-c", "BSpace", "C-u", "Escape" ...
  void key(const std::string& name);
  void signal(int signalNumber);
  int pid() const;

  // True once the program ended (false at the timeout).
  bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // True once `text` shows anywhere on the pane.
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool exited() const;
  // The exit code, or 128 + signal when a signal ended it; -1 while running.
  int exitStatus() const;

  // What tmux holds now.
  TermGrid capture() const;
  std::string plainCapture() const;
  // Pane cursor, 1-based.
  int cursorRow() const;
  int cursorColumn() const;
  // Lines that scrolled off the top of the pane into its history.
  int scrolledLines() const;

  // Every byte the program wrote so far, and those bytes replayed.
  std::string recordedOutput() const;
  AnsiReplay replay() const;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  std::string tmux(const std::vector<std::string>& arguments, bool mustSucceed = true) const;
  std::string query(const std::string& format) const;

  std::string socket_;
  std::string scratch_;  // configuration and the recorded output
  int rows_;
  int columns_;
};

}  // namespace zep::test
