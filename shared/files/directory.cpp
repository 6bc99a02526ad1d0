// SPDX-License-Identifier: MIT
// Opening and syncing the directory of an output.
#include "shared/files/directory.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shared/files/placement_calls.h"

namespace zep {

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

Directory::Directory(Directory&& other) noexcept : fd_(std::exchange(other.fd_, AT_FDCWD)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, AT_FDCWD);
  }
  return *this;
}

PathPlace placeOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return PathPlace{"", path};
  return PathPlace{path.substr(0, slash + 1), path.substr(slash + 1)};
}

int Directory::openFor(const std::string& path, std::string& base) {
  const PathPlace place = placeOf(path);
  base = place.base;
  if (base.empty()) return EISDIR;
  const std::string directory = place.directory.empty() ? "." : place.directory;
  // Read access lets the directory be synced after a rename; a directory
  // that may only be searched is still usable without.
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return 0;
}

int syncDirectoryAt(int directoryFd) {
  int opened = -1;
  if (directoryFd == AT_FDCWD) {
    opened = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return errno;
    directoryFd = opened;
  }
  int error = syncDirectory(directoryFd);
  // EINVAL: a file system that syncs no directories (nor needs to).
  if (error == EINVAL) error = 0;
  if (opened >= 0) ::close(opened);
  return error;
}

}  // namespace zep
