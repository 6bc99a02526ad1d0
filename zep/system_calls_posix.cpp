// SPDX-License-Identifier: MIT
// zep's system calls on POSIX: isatty, TIOCGWINSZ, strerror_r, umask,
// pread, fstat.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zep/system_calls.h"

namespace zep::cli {

const int NAME_NOW_ANOTHER_FILE = ESTALE;

const char* const PROGRAM_SUFFIX = "";

void takeStandardStreamsAsBytes() {}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
  winsize window{};
  return ::ioctl(fd, TIOCGWINSZ, &window) == 0 ? window.ws_col : 0;
}

std::string systemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r: the text may be in the buffer or a static string.
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::uint32_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::string temporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

long long readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

bool statusChanged(int fd, const struct stat& before) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return true;
  const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return now.st_size != before.st_size || !same(now.st_mtim, before.st_mtim) || !same(now.st_ctim, before.st_ctim);
}

}  // namespace zep::cli
