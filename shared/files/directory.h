// SPDX-License-Identifier: MIT
// The directory a file is put in, held open: every later step (creating,
// checking, renaming, removing) names entries relative to it, so that a
// directory renamed or replaced along the path meanwhile cannot redirect
// them to another place.
#pragma once

#include <fcntl.h>

#include <string>

#include "shared/files/descriptor.h"

namespace zep {

class Directory {
 public:
  // The working directory.
  Directory() = default;
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory `path` lies in ("." when it names none); `base` is
  // then the last component. Returns 0 or an errno (EISDIR when `path` ends
  // in a slash and so names no file).
  int openFor(const std::string& path, std::string& base);
  int fd() const { return fd_.get(); }

 private:
  Descriptor fd_{AT_FDCWD};
};

// Puts the entries of the directory open at `directoryFd` (AT_FDCWD: the
// working directory) on the disk, so that a rename in it survives a crash.
// Returns 0, or an errno: EBADF or EACCES when the directory may only be
// searched and so cannot be synced by itself.
int syncDirectoryAt(int directoryFd);

// The directory part of `path` (with its slash) and the last component.
struct PathPlace {
  std::string directory;  // "" when the path has none
  std::string base;
};
PathPlace placeOf(const std::string& path);

}  // namespace zep
