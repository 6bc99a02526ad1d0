// What is at the output's name, and the output made and placed there.
#include "zep/safe_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shared/files/file_moves.h"

namespace zep::cli {

SafeOutput::~SafeOutput() {
  if (stream_ >= 0) ::close(stream_);
}

int SafeOutput::open(const std::string& target) {
  if (const int error = directory_.openFor(target, base_)) return error;
  struct stat status {};
  if (::fstatat(directory_.fd(), base_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    target_ = Target::ABSENT;
    return 0;
  }
  seen_ = identityOfStatus(status);
  if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
    target_ = Target::REPLACEABLE;
  } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
    target_ = Target::STREAM;
  } else {
    target_ = Target::REFUSED;
  }
  return 0;
}

bool SafeOutput::targetIs(const struct stat& file) const {
  struct stat status {};
  return ::fstatat(directory_.fd(), base_.c_str(), &status, 0) == 0 && status.st_dev == file.st_dev &&
         status.st_ino == file.st_ino;
}

int SafeOutput::create() {
  if (target_ != Target::STREAM) return created_.createFor(directory_, base_);
  // Waits for a reader, as writing to a FIFO by name does; the node itself
  // is opened, never a link, and must be what was seen.
  const int fd = ::openat(directory_.fd(), base_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || identityOfStatus(status) != seen_ ||
      !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
    ::close(fd);
    return EEXIST;
  }
  stream_ = fd;
  return 0;
}

int SafeOutput::complete(const Likeness& likeness, Durability durability) {
  if (stream_ >= 0) {
    const int fd = stream_;
    stream_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  return created_.complete(likeness, durability);
}

SafeOutput::Placement SafeOutput::place(bool replace, int& error) {
  error = 0;
  if (!created_.exists()) return Placement::PLACED;
  // With -f what is there goes, but only that: a file put there since the
  // job looked stays. Where nothing was, nothing is replaced.
  error = created_.placeAs(base_, Placing{replace && seen_.has_value(), seen_});
  if (error == 0) return Placement::PLACED;
  if (error == EEXIST || error == TARGET_CHANGED) return Placement::TARGET_EXISTS;
  if (error == NOT_THE_EXPECTED_FILE) error = ESTALE;
  return Placement::FAILED;
}

}  // namespace zep::cli
