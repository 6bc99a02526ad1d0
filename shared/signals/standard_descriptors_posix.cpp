// SPDX-License-Identifier: MIT
// Filling the closed standard descriptors with /dev/null.
#include "shared/signals/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zep {

bool reserveStandardDescriptors() {
  constexpr int STANDARD_DESCRIPTORS = 3;
  for (int fd = 0; fd < STANDARD_DESCRIPTORS; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    return false;
  }
  return true;
}

}  // namespace zep
