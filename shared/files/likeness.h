// SPDX-License-Identifier: MIT
// What an output takes over from the file it was made from: permission
// bits, access ACL, owner and group, and (for zep's outputs) times. Applied
// after the last write and before the output gets its name, so that the
// file is never more open than private while it is incomplete, and never
// more open than its input once it is complete.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zep {

struct Likeness {
  // Only the 0777 bits are ever given; on Windows the owner's write bit
  // alone counts: without it the file is read-only.
  std::uint32_t permissions = 0600;
  std::optional<std::uint32_t> owner;  // a uid, taken where the process may: as root
  std::optional<std::uint32_t> group;  // a gid, taken where the process may: a member, or root
  std::optional<timespec> accessed;
  std::optional<timespec> modified;
  // The input's access ACL as the system stores it; empty when it has none.
  std::vector<char> accessAcl;
};

// The likeness of the file open at `fd` that `status` describes (the
// status alone when `fd` is -1); its times only with `withTimes`.
Likeness likenessOf(int fd, const struct stat& status, bool withTimes);

// Gives the file open at `fd` its owner, group, permission bits, ACL and
// times. Whatever a directory's default ACL gave the new file goes first.
// When the file cannot have the group, the group's bits are dropped and the
// others get no more than the group had: either would let in someone the
// input kept out. Returns 0 or an errno.
int applyLikeness(int fd, const Likeness& likeness);

}  // namespace zep
