// SPDX-License-Identifier: MIT
// A held directory's moves and the split of a path into its directory and
// its last component; the opening and syncing are the system's
// (directory_posix.cpp, directory_windows.cpp).
#include "shared/files/directory.h"

#include <utility>

namespace zep {

Directory::~Directory() = default;

// What a directory was moved from is the working directory.
Directory::Directory(Directory&& other) noexcept : fd_(std::move(other.fd_)) { other.fd_.reset(WORKING_DIRECTORY); }

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    other.fd_.reset(WORKING_DIRECTORY);
  }
  return *this;
}

Descriptor Directory::release() { return std::exchange(fd_, Descriptor(WORKING_DIRECTORY)); }

PathPlace placeOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(PATH_SEPARATORS);
  if (slash == std::string::npos) return PathPlace{"", path};
  return PathPlace{path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace zep
