// SPDX-License-Identifier: MIT
// Which file a descriptor or a directory entry stands for. Names can be
// looked up, upper-cased and re-parsed on the way to a rename, and in a
// directory others may write to a name proves nothing: the file's identity
// says whether a name still leads to the one file a run made or read. On
// POSIX it is the device and inode numbers; on Windows the volume's serial
// number and the file ID (GetFileInformationByHandle).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shared/files/descriptor.h"

namespace zep {

struct FileIdentity {
  std::uint64_t device = 0;  // st_dev, or the volume's serial number
  std::uint64_t inode = 0;   // st_ino, or the file ID
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity a status holds. POSIX only: Windows' stat has no file ID
// (its st_ino is 0), so these are not built there, and code for Windows
// asks a descriptor or an entry below.
FileIdentity identityOfStatus(const struct stat& status);
// Whether two statuses are of the one file, whatever names led to them.
bool sameFile(const struct stat& a, const struct stat& b);

// The open file's identity; nothing when the system cannot tell it.
std::optional<FileIdentity> identityOfDescriptor(int fd);

// The identity of the entry `name` in the directory open at `directoryFd`
// (WORKING_DIRECTORY: the working directory), the entry itself: a symbolic
// link is not followed, since a rename moves the link and not what it
// points at. Nothing when there is no such entry.
std::optional<FileIdentity> identityOfEntryAt(int directoryFd, const std::string& name);
// The identity of what the entry `name` leads to, links followed.
std::optional<FileIdentity> identityOfTargetAt(int directoryFd, const std::string& name);
inline std::optional<FileIdentity> identityOfEntry(const std::string& path) {
  return identityOfEntryAt(WORKING_DIRECTORY, path);
}

}  // namespace zep
