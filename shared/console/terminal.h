// How the screen model reaches the user. On a terminal: ANSI sequences, each
// frame built in one buffer and written with one call, only changed cells
// drawn. Anywhere else (a pipe, a file, TERM=dumb): nothing while the run
// goes on, and the final screen as plain UTF-8 text at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shared/console/screen.h"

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

  // One edited line typed at the keyboard, echoed into `screen` at its cursor
  // in its current colours. Returns nothing when the read was interrupted by
  // a signal (the caller checks the break key).
  std::optional<std::string> readEditedLine(Screen& screen);
  // One line from a pipe or file: up to the line end; end of input gives an
  // empty line.
  std::string readPlainLine();
  // Discards keys typed ahead and waits for one key, without echo.
  void waitForKey();

  // The bytes a frame would write; exposed for tests of the drawing.
  static std::string renderPlain(const Screen& screen);

 private:
  void writeAll(const std::string& bytes);

  TerminalSettings settings_;
  ScreenCells drawn_{};
  bool anythingDrawn_ = false;
  std::uint64_t drawnGeneration_ = ~std::uint64_t{0};
  std::chrono::steady_clock::time_point lastFrame_{};
  bool finished_ = false;
};

}  // namespace zep
