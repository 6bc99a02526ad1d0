// SPDX-License-Identifier: MIT
// The work file's lock with flock(2), and the look at a taken name with
// openat(2).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "compressor/work_file_lock.h"

namespace zep {

LockTry tryLockWorkFile(int fd, int& error) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::TAKEN;
  error = errno;
  if (error == EWOULDBLOCK) return LockTry::HELD;
  if (error == EINTR) return LockTry::INTERRUPTED;
  return LockTry::FAILED;
}

int openTakenName(const Directory& directory, const std::string& name, int& error) {
  const int fd = ::openat(directory.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd;
}

int lockingDescriptorFor(const NewFile& created, int& error) { return duplicateDescriptor(created.fd(), error); }

int duplicateDescriptor(int fd, int& error) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  error = copy < 0 ? errno : 0;
  return copy;
}

}  // namespace zep
