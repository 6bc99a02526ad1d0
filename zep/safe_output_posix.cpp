// SPDX-License-Identifier: MIT
// What is at the output's name, and the output made there, on POSIX:
// fstatat in the held directory, streams opened only when they are the
// ones that were seen.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shared/files/file_identity.h"
#include "zep/safe_output.h"

namespace zep::cli {

namespace {

bool isStream(const struct stat& status) { return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode); }

// A stream this run may write into: the user's own, or the system's.
bool mayWriteInto(const struct stat& status) { return status.st_uid == ::geteuid() || status.st_uid == 0; }

}  // namespace

int SafeOutput::open(const std::string& target, bool streamsAllowed) {
  if (const int error = directory_.openFor(target, base_)) return error;
  struct stat status {};
  if (::fstatat(directory_.fd(), base_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    target_ = Target::ABSENT;
    return 0;
  }
  seen_ = identityOfStatus(status);
  throughLink_ = S_ISLNK(status.st_mode);
  // A link is replaced itself, as a file is, unless it leads to a stream:
  // replacing /dev/stdout would send nothing where it was meant to go.
  struct stat reached {};
  if (throughLink_ && ::fstatat(directory_.fd(), base_.c_str(), &reached, 0) == 0 && isStream(reached)) {
    // Followed only when the link, too, is the user's or the system's.
    if (!mayWriteInto(status)) {
      target_ = Target::REFUSED;
      return 0;
    }
    status = reached;
  }
  if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
    target_ = Target::REPLACEABLE;
  } else if (isStream(status) && streamsAllowed && mayWriteInto(status)) {
    target_ = Target::STREAM;
    streamIdentity_ = identityOfStatus(status);
  } else {
    target_ = Target::REFUSED;
  }
  return 0;
}

int SafeOutput::create() {
  if (target_ != Target::STREAM) return created_.createFor(directory_, base_);
  // Waits for a reader, as writing to a FIFO by name does; what is opened
  // must be the stream that was seen.
  Descriptor opened(
      ::openat(directory_.fd(), base_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (throughLink_ ? 0 : O_NOFOLLOW)));
  if (!opened.valid()) return errno;
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0 || identityOfStatus(status) != streamIdentity_ || !isStream(status)) {
    return EEXIST;
  }
  stream_ = std::move(opened);
  return 0;
}

}  // namespace zep::cli
