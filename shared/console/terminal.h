// SPDX-License-Identifier: MIT
// How the screen model reaches the user. On a terminal: ANSI sequences, each
// frame built in one buffer and written with one call, only changed cells
// drawn, the model in the terminal's top-left corner. Anywhere else (a pipe,
// a file, TERM=dumb): nothing while the run goes on, and the final screen as
// plain UTF-8 text at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shared/console/screen.h"
#include "shared/console/terminal_device.h"

namespace zep {

struct TerminalSettings {
  int outputFd = 1;
  int inputFd = 0;
  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  bool ansi = false;   // draw with escape sequences
  bool colour = false; // ... and with colours (off for NO_COLOR)

  // From the real standard streams and the environment (TERM, NO_COLOR).
  static TerminalSettings detect(int outputFd = 1, int inputFd = 0);
};

struct TerminalSize {
  int rows = SCREEN_ROWS;
  int columns = SCREEN_COLUMNS;
  friend bool operator==(TerminalSize, TerminalSize) = default;
};

// The bytes of the ANSI frames. It remembers what the terminal shows, so that
// a frame carries only the cells that changed since the one before.
//
// The terminal never gets a character in its bottom-right cell: with
// automatic margins that may scroll it. When that cell belongs to the model
// (a terminal of at most 80 x 25), its character is put one cell to the left
// and pushed into place by inserting a blank in front of it.
class AnsiPainter {
 public:
  explicit AnsiPainter(bool colour) : colour_(colour) {}

  // Brings the terminal from the last frame to `screen`; empty when nothing
  // changed. The first frame, and the first after a size change, clears the
  // terminal and draws every visible cell.
  std::string frame(const Screen& screen, TerminalSize size);
  // The last frame: what is left to draw, the attributes reset, the cursor
  // shown where the model's cursor is.
  std::string closing(const Screen& screen, TerminalSize size);
  // Forgets what the terminal shows: the next frame draws every cell again,
  // over whatever is there (no clear, which some terminals keep in their
  // scrollback).
  void forgetShown() { repaint_ = true; }

 private:
  bool colour_;
  bool fresh_ = true;
  bool repaint_ = false;
  TerminalSize size_;
  ScreenCells shown_{};
  std::uint64_t shownGeneration_ = 0;
  bool cursorShown_ = true;  // terminals start with a visible cursor
};

// While the screen is drawn live on a terminal whose keyboard is ours, the
// terminal's own echo is off for the whole run (a Windows console echoes
// only while a line is read, and takes the escape sequences only with its
// virtual-terminal processing on, which the run turns on and off again): a key typed during long work
// (the interrupt key's "^C" included) would otherwise appear wherever the
// terminal's cursor stands and spoil the picture. The modes come back at
// finish() or, failing that, in the destructor.
//
// A run in the background of its terminal (`zep-up FILE &`, or under
// timeout, which starts its command in a process group of its own) never
// changes the terminal's modes: the call would stop it with SIGTTOU, and
// the modes are the foreground's. It draws as it goes (unless the terminal
// stops the background's writes), reads the keyboard only as the terminal
// hands it over (the read stops it until it is brought to the foreground,
// as with any program), waits for no key at a failure, and a stop signal
// ends it wherever it waits.
class Terminal {
 public:
  explicit Terminal(TerminalSettings settings);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const TerminalSettings& settings() const { return settings_; }

  // At most about 30 frames a second during long work.
  bool frameDue() const;
  // Draws what changed since the last frame (ANSI mode only).
  void draw(const Screen& screen);
  // The last frame at exit: the final draw, attributes reset and the cursor
  // left where the model's cursor is; or the plain text of the screen.
  void finish(const Screen& screen);

  // One line typed at the keyboard in raw mode, edited and echoed into
  // `screen` at its cursor in its current colours, the screen redrawn after
  // every key. Returns nothing when a signal interrupted it (the caller
  // checks the break key). The terminal's modes are restored on return.
  std::optional<std::string> readEditedLine(Screen& screen);
  // One line from a pipe, a file, or a terminal left to its own line editing:
  // up to the line end or the end of input (no input at all gives an empty
  // line); a signal ends it early. Nothing when the line grows longer than
  // LineEditor::LONGEST_LINE: reading stops there. Nothing after the line
  // end is taken from the input.
  std::optional<std::string> readPlainLine();
  // Discards keys typed ahead and waits for one key, without echo.
  void waitForKey();
  // After the break key: the terminal driver may have thrown away output
  // not yet passed on and echoed the key, so the next frame repaints all.
  void redrawAll() { painter_.forgetShown(); }

  // Whether the keyboard is the run's to read in raw mode and wait on: in
  // the foreground of its terminal (shared/signals/terminal_job.h).
  bool ownsKeyboard() const;

  // The rows and columns of the terminal on `fd`; 80 x 25 when it cannot
  // tell.
  static TerminalSize querySize(int fd);
  // The final screen as plain text: one line per row up to the last row that
  // is not blank, trailing blanks removed.
  static std::string renderPlain(const Screen& screen);

 private:
  void writeAll(const std::string& bytes);

  TerminalSettings settings_;
  DrawingModes modes_;  // as the run found them, until they are put back
  AnsiPainter painter_;
  std::string typeahead_;  // keys read after an Enter, for the next line
  std::chrono::steady_clock::time_point lastFrame_{};
  bool finished_ = false;
};

}  // namespace zep
