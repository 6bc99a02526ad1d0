// SPDX-License-Identifier: MIT
// The foreground process group of a terminal, held against the run's.
#include "shared/signals/terminal_job.h"

#include <termios.h>
#include <unistd.h>

namespace zep {

bool inForegroundOf(int fd) {
  // tcgetpgrp fails on anything but the run's controlling terminal.
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground < 0 || foreground == ::getpgrp();
}

bool writeWouldStop(int fd) {
  termios modes{};
  return !inForegroundOf(fd) && ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & TOSTOP) != 0;
}

}  // namespace zep
