// SPDX-License-Identifier: MIT
// Which file a descriptor or a directory entry stands for. Names can be
// looked up, upper-cased and re-parsed on the way to a rename, and in a
// directory others may write to a name proves nothing: the device and inode
// numbers say whether a name still leads to the one file a run made or read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace zep {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identityOfStatus(const struct stat& status) { return FileIdentity{status.st_dev, status.st_ino}; }

// Whether two statuses are of the one file, whatever names led to them.
inline bool sameFile(const struct stat& a, const struct stat& b) { return identityOfStatus(a) == identityOfStatus(b); }

// The open file's identity; nothing when the system cannot tell it.
std::optional<FileIdentity> identityOfDescriptor(int fd);

// The identity of the entry `name` in the directory open at `directoryFd`
// (AT_FDCWD: the working directory), the entry itself: a symbolic link is
// not followed, since a rename moves the link and not what it points at.
// Nothing when there is no such entry.
std::optional<FileIdentity> identityOfEntryAt(int directoryFd, const std::string& name);
inline std::optional<FileIdentity> identityOfEntry(const std::string& path) {
  return identityOfEntryAt(AT_FDCWD, path);
}

}  // namespace zep
