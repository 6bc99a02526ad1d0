// SPDX-License-Identifier: MIT
// The directory a file is put in, held open: every later step (creating,
// checking, renaming, removing) names entries relative to it, so that a
// directory renamed or replaced along the path meanwhile cannot redirect
// them to another place.
#pragma once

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
  // then the last component. On Windows the directory is held without
  // sharing it for deletion, so that it cannot be renamed or removed while
  // it is held. Returns 0 or an errno (EISDIR when `path` ends
  // in a slash and so names no file).
  int openFor(const std::string& path, std::string& base);
  int fd() const { return fd_.get(); }
  // Hands the held descriptor over; this is the working directory after.
  Descriptor release();

 private:
  Descriptor fd_{WORKING_DIRECTORY};
};

// Puts the entries of the directory open at `directoryFd` (WORKING_DIRECTORY:
// the working directory) on the disk, so that a rename in it survives a
// crash. Returns 0, or an errno: EBADF or EACCES when the directory may only
// be searched and so cannot be synced by itself. Windows has no such call:
// there a rename is put on the disk by the file system's own journal.
int syncDirectoryAt(int directoryFd);

// The characters that end a path's directory part: "/" on POSIX, "/" and
// "\\" on Windows.
extern const char* const PATH_SEPARATORS;

// The directory part of `path` (with its separator) and the last component.
struct PathPlace {
  std::string directory;  // "" when the path has none
  std::string base;
};
PathPlace placeOf(const std::string& path);

}  // namespace zep
