// SPDX-License-Identifier: MIT
// The test's console on a POSIX system: a new pseudo terminal, the library
// reading its terminal side and the test typing on its other side.
#include "tests/support/test_console.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace zep::test {
namespace {

class PseudoTerminalConsole final : public TestConsole {
 public:
  PseudoTerminalConsole(int keyboard, int terminal) : keyboard_(keyboard), terminal_(terminal) {}
  ~PseudoTerminalConsole() override {
    ::close(terminal_);
    if (keyboard_ >= 0) ::close(keyboard_);
  }
  int fd() const override { return terminal_; }
  bool type(const std::string& keys) override {
    return keyboard_ >= 0 && ::write(keyboard_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // With its other side closed, a terminal's read ends with EIO.
  void breakOffReads() override {
    if (keyboard_ >= 0) ::close(keyboard_);
    keyboard_ = -1;
  }

 private:
  int keyboard_;
  int terminal_;
};

}  // namespace

std::unique_ptr<TestConsole> openTestConsole(std::string& whyNot) {
  const int keyboard = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keyboard < 0 || ::grantpt(keyboard) != 0 || ::unlockpt(keyboard) != 0) {
    whyNot = "no pseudo terminal: errno " + std::to_string(errno);
    if (keyboard >= 0) ::close(keyboard);
    return nullptr;
  }
  const char* name = ::ptsname(keyboard);
  const int terminal = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    whyNot = "the pseudo terminal's terminal side did not open: errno " + std::to_string(errno);
    ::close(keyboard);
    return nullptr;
  }
  return std::make_unique<PseudoTerminalConsole>(keyboard, terminal);
}

}  // namespace zep::test
