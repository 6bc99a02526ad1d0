// SPDX-License-Identifier: MIT
// zep's policy over the run's own new file (shared/files/new_file.h): an
// output appears whole or not at all, under its name, beside which it was
// written as ".NAME.XXXXXX". Whatever sits at the name is replaced only
// with -f, and only while it is still what was there when the job looked.
// A FIFO or a character device at the name (or where a link there leads) is
// no file to replace: named with -o and -f, and the user's own or the
// system's (such as /dev/null), the output is written into it; it is never
// renamed over or removed, and one of another user's is never opened.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "shared/files/descriptor.h"
#include "shared/files/new_file.h"

namespace zep::cli {

class SafeOutput {
 public:
  // What sits at the output's name.
  enum class Target {
    ABSENT,
    REPLACEABLE,  // a regular file, or a link (the link itself is replaced)
    STREAM,       // a FIFO or a character device: written into with -f
    REFUSED,      // a directory, a socket, a block device, another's stream
  };

  // Opens the directory `target` lies in and looks at what is there; a
  // stream is one only when `streamsAllowed` (the name was given with -o).
  // Returns 0 or an errno.
  int open(const std::string& target, bool streamsAllowed);
  Target target() const { return target_; }
  // Whether the target's name leads (links followed) to the file `file`.
  bool targetIs(const FileIdentity& file) const;

  // Makes the file the bytes go to: a new temporary file, or for a STREAM
  // target the stream itself. Returns 0 or an errno.
  int create();
  int fd() const { return stream_.valid() ? stream_.get() : created_.fd(); }
  // Sets aside room for `bytes` bytes in a new file. Returns ENOSPC when the
  // disk has no room for them, else 0: a stream, or a file system without
  // reservations, takes the bytes as they come.
  int reserve(std::int64_t bytes) {
    if (stream_.valid() || bytes <= 0) return 0;
    return created_.reserve(bytes) == ENOSPC ? ENOSPC : 0;
  }
  // Whether the bytes go straight to a stream, with nothing to place.
  bool writesStream() const { return stream_.valid(); }

  // The bytes are all written: the likeness and, with SYNCED, the sync.
  // Returns 0 or an errno.
  int complete(const Likeness& likeness, Durability durability);

  enum class Placement { PLACED, TARGET_EXISTS, FAILED };
  // Gives the file its name; an existing entry is replaced only with
  // `replace`, and only while it is what open() saw. With FAILED, `error`
  // holds the errno.
  Placement place(bool replace, int& error);

 private:
  Directory directory_;
  std::string base_;
  Target target_ = Target::ABSENT;
  std::optional<FileIdentity> seen_;  // what sat at the name when the job looked
  std::optional<FileIdentity> streamIdentity_;  // the stream itself, through a link too
  bool throughLink_ = false;
  NewFile created_;
  Descriptor stream_;
};

}  // namespace zep::cli
