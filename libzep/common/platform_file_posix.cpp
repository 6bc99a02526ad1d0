// SPDX-License-Identifier: MIT
// The file calls on a POSIX system.
#include "common/platform_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zep::platform {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }

int closeFile(int fd) { return ::close(fd); }

std::int64_t readSome(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

std::int64_t writeSome(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

// The pieces of one writev, on the stack: a write runs on the restore's
// helpers, which allocate nothing (memory that runs out there could only be
// thrown), and a round hands over a dozen pieces or so.
constexpr std::size_t GATHERED_PIECES = 64;
static_assert(GATHERED_PIECES <= IOV_MAX, "one writev takes every gathered piece");

std::int64_t writeGathered(int fd, const BytePiece* pieces, std::size_t count, std::size_t skip) {
  iovec vector[GATHERED_PIECES];
  std::size_t used = 0;
  for (std::size_t k = 0; k < count && used < GATHERED_PIECES; ++k) {
    const std::size_t left = k == 0 ? skip : 0;
    if (pieces[k].size > left) vector[used++] = iovec{const_cast<std::uint8_t*>(pieces[k].data) + left, pieces[k].size - left};
  }
  if (used == 0) return 0;
  return ::writev(fd, vector, static_cast<int>(used));
}

std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

int waitReadable(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  const int seen = ::poll(&ready, 1, milliseconds);
  return seen > 0 ? 1 : seen;
}

std::int64_t position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

int rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0; }

int regularFileLength(int fd, bool& regular, std::int64_t& length) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return -1;
  regular = S_ISREG(status.st_mode);
  length = status.st_size;
  return 0;
}

bool isDirectory(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

bool writebackStartable() { return true; }

int startWriteback(int fd, std::int64_t offset, std::int64_t length) {
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
}

}  // namespace zep::platform
