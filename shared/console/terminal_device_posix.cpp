// SPDX-License-Identifier: MIT
// The terminal layer's system calls on a POSIX terminal: termios modes,
// TIOCGWINSZ, and plain reads and writes on the descriptors.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "shared/console/terminal_device.h"
#include "shared/signals/terminal_job.h"

namespace zep {

bool isTerminalDevice(int fd) { return ::isatty(fd) == 1; }

std::optional<DeviceSize> terminalDeviceSize(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) return std::nullopt;
  return DeviceSize{window.ws_row, window.ws_col};
}

// A terminal takes the escape sequences as it is; only its echo is changed.
struct DrawingModes::Saved {
  int fd = -1;
  termios modes{};
};

DrawingModes::DrawingModes() = default;
DrawingModes::~DrawingModes() { restoreKeyboard(); }

bool DrawingModes::takeOutput(int) { return true; }

void DrawingModes::silenceKeyboard(int inputFd) {
  termios modes{};
  if (::tcgetattr(inputFd, &modes) != 0) return;
  saved_ = std::make_unique<Saved>(Saved{inputFd, modes});
  modes.c_lflag &= static_cast<tcflag_t>(~ECHO);
  ::tcsetattr(inputFd, TCSANOW, &modes);
}

void DrawingModes::restoreKeyboard() {
  if (!saved_) return;
  // Put into the background meanwhile: the terminal is the foreground's
  // now, and the shell that took it back has set the modes it wants.
  if (inForegroundOf(saved_->fd)) ::tcsetattr(saved_->fd, TCSANOW, &saved_->modes);
  saved_.reset();
}

void DrawingModes::restoreOutput() {}

// Signals are kept, so that the interrupt key still raises SIGINT and a
// blocked read returns with EINTR.
struct RawKeyboard::Saved {
  int fd = -1;
  termios modes{};
};

RawKeyboard::RawKeyboard(int fd) {
  termios saved{};
  if (!inForegroundOf(fd) || ::tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) saved_ = std::make_unique<Saved>(Saved{fd, saved});
}

RawKeyboard::~RawKeyboard() {
  if (saved_ && inForegroundOf(saved_->fd)) ::tcsetattr(saved_->fd, TCSANOW, &saved_->modes);
}

namespace {

DeviceTransfer transferred(ssize_t result) {
  if (result < 0 && errno == EINTR) return DeviceTransfer{0, true, false};
  if (result <= 0) return DeviceTransfer{0, false, true};
  return DeviceTransfer{static_cast<std::size_t>(result), false, false};
}

}  // namespace

DeviceTransfer writeToDevice(int fd, const char* bytes, std::size_t size) {
  return transferred(::write(fd, bytes, size));
}

DeviceTransfer readKeys(int fd, char* buffer, std::size_t size) { return transferred(::read(fd, buffer, size)); }

DeviceTransfer readInput(int fd, char* buffer, std::size_t size) { return transferred(::read(fd, buffer, size)); }

bool isPlainFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

void movePosition(int fd, std::int64_t bytes) { ::lseek(fd, static_cast<off_t>(bytes), SEEK_CUR); }

void waitForKeyPress(int fd) {
  RawKeyboard raw(fd);
  ::tcflush(fd, TCIFLUSH);
  // One key may come as several bytes (a cursor key); one read takes them
  // all, and what is left is flushed so that it does not reach the shell.
  char buffer[64];
  (void)::read(fd, buffer, sizeof buffer);
  ::tcflush(fd, TCIFLUSH);
}

}  // namespace zep
