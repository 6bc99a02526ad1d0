// SPDX-License-Identifier: MIT
// Filling the closed standard descriptors with the NUL device on Windows.
#include <fcntl.h>
#include <io.h>

#include "shared/signals/standard_descriptors.h"

namespace zep {

bool reserveStandardDescriptors() {
  constexpr int STANDARD_DESCRIPTORS = 3;
  for (int fd = 0; fd < STANDARD_DESCRIPTORS; ++fd) {
    // -2: the descriptor is open in the C runtime but has no stream behind
    // it (a program started without a console or redirections); -1: closed.
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int opened = ::_open("NUL", (fd == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (opened == fd) continue;
    if (opened < 0) return false;
    // The C runtime gave another number (the slot is held without a
    // stream): the device goes onto `fd` itself.
    const bool moved = ::_dup2(opened, fd) == 0;
    ::_close(opened);
    if (!moved) return false;
  }
  return true;
}

}  // namespace zep
