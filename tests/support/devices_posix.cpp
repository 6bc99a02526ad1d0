// SPDX-License-Identifier: MIT
// The devices on a POSIX system.
#include "tests/support/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zep::test {

// Names two device paths and wraps ftruncate and open, so that a test gets a plain result or a
// reason.
std::string readableDevice() { return "/dev/zero"; }

std::optional<std::string> alwaysFullDevice(std::string&) { return "/dev/full"; }

bool setFileLength(int fd, std::int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)) == 0; }

// O_DIRECTORY makes open fail on anything but a directory; the caller closes the descriptor.
int openDirectory(const std::string& path, std::string& whyNot) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) whyNot = path + ": " + std::strerror(errno);
  return fd;
}

}  // namespace zep::test
