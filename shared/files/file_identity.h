// Which file a descriptor or a directory entry stands for. Names can be
// looked up, upper-cased and re-parsed on the way to a rename; the device and
// inode numbers say whether they still lead to the one file the run made.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "libzep/file.h"

namespace zep {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The open file's identity; ends the run when the system cannot tell it.
FileIdentity identityOf(const File& file);

// The identity of the entry `path` names, the entry itself: a symbolic link
// is not followed, since a rename moves the link and not what it points at.
// Nothing when there is no such entry.
std::optional<FileIdentity> identityOfEntry(const std::string& path);

}  // namespace zep
