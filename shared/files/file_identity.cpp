// SPDX-License-Identifier: MIT
// Device and inode numbers from fstat and fstatat.
#include "shared/files/file_identity.h"

namespace zep {

std::optional<FileIdentity> identityOfDescriptor(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return identityOfStatus(status);
}

std::optional<FileIdentity> identityOfEntryAt(int directoryFd, const std::string& name) {
  struct stat status {};
  if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return identityOfStatus(status);
}

}  // namespace zep
