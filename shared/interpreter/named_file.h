// SPDX-License-Identifier: MIT
// What a name the user typed leads to, as zep-up and zep-down look at it
// before and after they open it: its kind, length, identity, owner and
// names, and the opening for reading that never waits. One implementation
// per system: named_file_posix.cpp (stat, open with O_NONBLOCK, pread) and
// named_file_windows.cpp (CreateFileW on UTF-16 paths,
// GetFileInformationByHandle, the owner's SID).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/files/file_identity.h"
#include "shared/files/likeness.h"
#include "stages.h"

namespace zep {

enum class FileKind { PLAIN_FILE, DIRECTORY, OTHER };

struct FileFacts {
  FileKind kind = FileKind::OTHER;
  std::int64_t length = 0;  // of a plain file
  FileIdentity identity;
  // The file's owner is the user the run is for (on Windows: the owner SID
  // is the process's user).
  bool ownedByUser = false;
  std::uint64_t names = 0;  // the number of its hard links
};

// The facts of what `path` leads to, links followed; 0 or an errno.
int factsOfNamed(const std::string& path, FileFacts& facts);
// The facts of the entry `name` of the directory open at `directoryFd`,
// the entry itself (a link is not followed); 0 or an errno (ENOENT).
int factsOfEntryAt(int directoryFd, const std::string& name, FileFacts& facts);
// The facts of the open file; 0 or an errno.
int factsOfOpen(int fd, FileFacts& facts);

// Opens `path` for reading without waiting: a FIFO put under the name
// meanwhile cannot hold the run. Its bytes are never translated.
Result openNamedForReading(const std::string& path, File& opened);
// Reads up to `size` bytes at `offset` of the open file; the count, or -1
// with the errno in `error`. The file's position may move.
std::int64_t readNamedAt(const File& file, void* buffer, std::size_t size, std::int64_t offset, int& error);

// The likeness (shared/files/likeness.h) of the open file, without its
// times: what an output made from it takes over. 0 or an errno.
int likenessOfOpen(int fd, Likeness& likeness);

}  // namespace zep
