// SPDX-License-Identifier: MIT
// The console both programs talk through: the screen model, its terminal,
// the line input, and the guard that ends every run on one path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shared/console/screen.h"
#include "shared/console/terminal.h"

namespace zep {

class Console {
 public:
  explicit Console(TerminalSettings settings = TerminalSettings::detect());

  Screen screen;

  // The screen operations, as the programs call them.
  void showCursor() { screen.showCursor(); }
  void setColor(int foreground) { screen.setColor(foreground); }
  void setColor(int foreground, int background) { screen.setColor(foreground, background); }
  void clearScreen() { screen.clearScreen(); }
  void moveCursor(int row, int column) { screen.moveCursor(row, column); }
  std::int16_t cursorRow() const { return screen.cursorRow(); }
  std::int16_t cursorColumn() const { return screen.cursorColumn(); }
  void writeText(std::string_view text, bool endsLine) { screen.writeText(text, endsLine); }
  void writeNumber(std::int32_t value) { screen.writeNumber(value); }

  // During long work: true when a frame should be drawn now, so a caller that
  // keeps screen updates back can bring the model up to date first.
  bool frameDue() const { return terminal_.frameDue(); }
  // Draws the latest state now: before a wait, the rename, an error, the end.
  void present() { terminal_.draw(screen); }

  // Writes the prompt, reads one line (edited on a terminal, one line from a
  // pipe) and returns the answer, asking again after "Redo from start".
  std::string readLine(std::string_view prompt);

  // Standard input and standard output both on a terminal, the keyboard the
  // run's (in the foreground): the only case in which a failure waits for a
  // key.
  bool interactive() const;
  void waitForAnyKey();

  // The final frame, or the plain text of the screen; the terminal restored.
  void finish() { terminal_.finish(screen); }

  Terminal& terminal() { return terminal_; }

 private:
  Terminal terminal_;
};

// Runs `body` and turns whatever way it ends into the exit status: its own
// result, or the failure report of a RunStop (message, key wait, status).
// Memory or a system resource that runs out is such a failure too ("Out of
// memory", or the message for the system's error number), reported after
// the body's files have been cleaned up on the way out.
int runGuarded(Console& console, const std::function<int(Console&)>& body);

}  // namespace zep
