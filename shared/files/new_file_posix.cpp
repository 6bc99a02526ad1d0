// SPDX-License-Identifier: MIT
// A NewFile's system calls on POSIX: openat with O_EXCL and O_NOFOLLOW,
// getrandom, fallocate, syncfs, O_TMPFILE.
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "shared/files/new_file.h"
#include "shared/files/new_file_calls.h"
#include "shared/files/placement_calls.h"

namespace zep {
namespace {

// LONGEST_TARGET_PART in new_file.cpp is counted from this limit: 255 - 2 - 6 leaves 247 bytes for
// the output's name.
static_assert(NAME_MAX == LONGEST_NAME, "one name's limit is the system's");

constexpr mode_t PRIVATE_MODE = 0600;

}  // namespace

void fillRandom(unsigned char* bytes, std::size_t count) {
  // GRND_NONBLOCK fails instead of waiting while the random source is not ready; a failure or a
  // short count falls through to the clock.
  if (::getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count)) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto seed = (static_cast<unsigned long>(::getpid()) * 2654435761UL) ^ static_cast<unsigned long>(now.tv_nsec);
  // Each byte starts five bits further up the seed, so neighbours overlap by three bits. For six
  // letters the last shift is 25; a larger count must keep 5 * i below the width of unsigned long.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(seed >> (5 * i));
}

int duplicateDirectory(const Directory& directory) {
  // AT_FDCWD is a marker and no open descriptor, so fcntl would refuse it with EBADF.
  if (directory.fd() == AT_FDCWD) return AT_FDCWD;
  return ::fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0);
}

int createExclusive(int directoryFd, const std::string& name) {
  // A taken name gives EEXIST, the one error on which createFor tries another name.
  return ::openat(directoryFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_MODE);
}

int regularFileIdentity(int fd, FileIdentity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  identity = identityOfStatus(status);
  return 0;
}

int reserveRoom(int fd, std::int64_t bytes) {
  for (;;) {
    // KEEP_SIZE sets blocks aside past the end without moving it, so a file that ends up shorter
    // than `bytes` gets no zeros at its tail.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int syncFileSystemOf(int directoryFd, const std::string& target) {
  // O_NONBLOCK keeps the open from hanging should a FIFO have taken the name meanwhile.
  const Descriptor placed(::openat(directoryFd, target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!placed.valid()) return errno;
  return syncFileSystem(placed.get());
}

int createUnnamedFile(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, PRIVATE_MODE);
  // A kernel or file system without O_TMPFILE answers with one of these three; any other error,
  // such as EACCES, is final.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // O_PATH asks for no read permission on the directory, and holding it makes the creation and the
  // unlink act in the same one.
  const int directoryFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return -1;
  int named = -1;
  for (int attempt = 0; attempt < CREATE_ATTEMPTS && named < 0; ++attempt) {
    const std::string name = temporaryNameFor("zep-copy", uniqueLetters());
    named = createExclusive(directoryFd, name);
    if (named >= 0) {
      ::unlinkat(directoryFd, name.c_str(), 0);
    } else if (errno != EEXIST) {
      break;
    }
  }
  // close may change errno, and the caller needs the creation's own error when `named` is -1.
  const int error = errno;
  ::close(directoryFd);
  errno = error;
  return named;
}

}  // namespace zep
