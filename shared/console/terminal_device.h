// SPDX-License-Identifier: MIT
// The system calls behind the terminal layer (terminal.h), one implementation
// per system: terminal_device_posix.cpp for a POSIX terminal, and
// terminal_device_windows.cpp for the Windows console. Everything above it,
// the screen model, the frames and the line editing, is the same on both.
// Descriptors are the C runtime's (0 and 1); bytes are UTF-8 both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zep {

// Whether `fd` is a terminal (a console on Windows).
bool isTerminalDevice(int fd);

struct DeviceSize {
  int rows = 0;
  int columns = 0;
};
// The rows and columns the terminal on `fd` shows; nothing when it cannot tell.
std::optional<DeviceSize> terminalDeviceSize(int fd);

// The modes a live screen changes for the whole run, kept as the run found
// them and put back by the restore calls or, failing that, the destructor.
class DrawingModes {
 public:
  DrawingModes();
  ~DrawingModes();
  DrawingModes(const DrawingModes&) = delete;
  DrawingModes& operator=(const DrawingModes&) = delete;

  // Makes the terminal on `outputFd` take the frames' escape sequences.
  // False where it cannot (a console without virtual-terminal processing):
  // the screen is then shown as plain text at the end.
  bool takeOutput(int outputFd);
  // Keys typed during long work are not echoed over the picture.
  void silenceKeyboard(int inputFd);
  // The keyboard's modes back (before the last frame is written).
  void restoreKeyboard();
  // The output's modes back (after the last frame is written).
  void restoreOutput();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Key by key input on the terminal on `fd` for as long as the object lives:
// no line editing and no echo by the system, while the break key still
// raises its stop signal. The modes come back in the destructor, on a
// normal return as on unwinding.
class RawKeyboard {
 public:
  explicit RawKeyboard(int fd);
  ~RawKeyboard();
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// The outcome of one read or write: bytes moved, or why none were.
struct DeviceTransfer {
  std::size_t bytes = 0;
  bool interrupted = false;  // a stop signal broke the wait: look at it and maybe try again
  bool ended = false;        // the end of input, or a failure: nothing more comes or goes
};

// Writes some of `bytes` (on a console, all of them, as one call where it
// can) to `fd`.
DeviceTransfer writeToDevice(int fd, const char* bytes, std::size_t size);
// Keys typed on the terminal in raw mode (a RawKeyboard lives), as the
// bytes a POSIX terminal sends for them, at least one, waiting for them.
DeviceTransfer readKeys(int fd, char* buffer, std::size_t size);
// Input left to the system's own line editing, from a terminal, a pipe or
// a file: up to `size` bytes, waiting for at least one.
DeviceTransfer readInput(int fd, char* buffer, std::size_t size);
// Whether `fd` is a plain file, whose position can be put back.
bool isPlainFile(int fd);
// Moves the position of the file on `fd` by `bytes` (negative: back).
void movePosition(int fd, std::int64_t bytes);
// Throws away the keys typed ahead and waits for one key press; returns
// early when a stop signal came.
void waitForKeyPress(int fd);

}  // namespace zep
