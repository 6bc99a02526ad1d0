// SPDX-License-Identifier: MIT
// Device and inode numbers from fstat and fstatat.
#include <fcntl.h>

#include "shared/files/file_identity.h"

namespace zep {

// Were a number cut short by the casts below, two different files could compare equal.
static_assert(sizeof(dev_t) <= sizeof(FileIdentity::device) && sizeof(ino_t) <= sizeof(FileIdentity::inode),
              "an identity holds the device and inode numbers whole");

FileIdentity identityOfStatus(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Both numbers must agree, since an inode number is unique only within its device: device 1, inode
// 7 and device 2, inode 7 are two files.
bool sameFile(const struct stat& a, const struct stat& b) { return identityOfStatus(a) == identityOfStatus(b); }

std::optional<FileIdentity> identityOfDescriptor(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return identityOfStatus(status);
}

std::optional<FileIdentity> identityOfEntryAt(int directoryFd, const std::string& name) {
  struct stat status {};
  // For a symbolic link this gives the link's own inode; an absolute name makes the system ignore
  // directoryFd.
  if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return identityOfStatus(status);
}

std::optional<FileIdentity> identityOfTargetAt(int directoryFd, const std::string& name) {
  struct stat status {};
  // Flags of 0 follow links, so a link to nothing has no identity here, though identityOfEntryAt
  // still gives one.
  if (::fstatat(directoryFd, name.c_str(), &status, 0) != 0) return std::nullopt;
  return identityOfStatus(status);
}

}  // namespace zep
