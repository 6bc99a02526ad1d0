// SPDX-License-Identifier: MIT
// Opening and syncing the directory of an output with open(2) and fsync(2).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shared/files/directory.h"
#include "shared/files/placement_calls.h"

namespace zep {

static_assert(WORKING_DIRECTORY == AT_FDCWD, "the working directory is the *at calls' own");

const char* const PATH_SEPARATORS = "/";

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
  fd_.reset(fd);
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
