// SPDX-License-Identifier: MIT
// The pair is opened close-on-exec: a program started on it gets the slave
// as its standard descriptors only.
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace zep::test {

PseudoTerminal::PseudoTerminal(int rows, int columns) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pty");
  // This descriptor stays open until the destructor, so the terminal does not hang up when a
  // program on it exits.
  slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("no pty slave");
  winsize window{};
  window.ws_row = static_cast<unsigned short>(rows);
  window.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(slave, TIOCSWINSZ, &window);
}

PseudoTerminal::~PseudoTerminal() {
  ::close(slave);
  ::close(master);
}

std::string PseudoTerminal::drain() const {
  std::string out;
  // Non-blocking for this read only: the loop ends when nothing is waiting, and the old flags come
  // back because type writes through the same descriptor.
  const int flags = ::fcntl(master, F_GETFL);
  ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  ::fcntl(master, F_SETFL, flags);
  return out;
}

// A short write fails the test too. ASSERT_EQ needs a void function and leaves only this one, so
// the caller runs on.
void PseudoTerminal::type(const std::string& keys) const {
  ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

}  // namespace zep::test
