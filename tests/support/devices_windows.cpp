// SPDX-License-Identifier: MIT
// The devices on Windows: NUL reads (and ends at once); no device is always
// full, and the C runtime opens no directory.
#include "tests/support/devices.h"

#include <io.h>

namespace zep::test {

std::string readableDevice() { return "NUL"; }

std::optional<std::string> alwaysFullDevice(std::string& whyNot) {
  whyNot = "Windows has no device that is always full (/dev/full)";
  return std::nullopt;
}

bool setFileLength(int fd, std::int64_t length) { return ::_chsize_s(fd, length) == 0; }

int openDirectory(const std::string&, std::string& whyNot) {
  whyNot = "Windows' C runtime opens no directory as a descriptor";
  return -1;
}

}  // namespace zep::test
