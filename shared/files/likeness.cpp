// Owner and group first (a change of owner may clear bits), then the
// permission bits, then the times (fchmod and fchown change the change time
// only).
#include "shared/files/likeness.h"

#include <unistd.h>

#include <cerrno>

namespace zep {
namespace {

constexpr mode_t PERMISSION_BITS = 0777;

}  // namespace

Likeness likenessOf(const struct stat& status, bool withTimes) {
  Likeness likeness;
  likeness.permissions = status.st_mode & PERMISSION_BITS;
  likeness.owner = status.st_uid;
  likeness.group = status.st_gid;
  if (withTimes) {
    likeness.accessed = status.st_atim;
    likeness.modified = status.st_mtim;
  }
  return likeness;
}

int applyLikeness(int fd, const Likeness& likeness) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  // Only root may give a file away; anyone may give a file of their own to
  // a group they are in. A refusal leaves the file as it is, and the bits
  // below make up for it.
  const uid_t owner = likeness.owner && ::geteuid() == 0 ? *likeness.owner : static_cast<uid_t>(-1);
  const gid_t group = likeness.group ? *likeness.group : static_cast<gid_t>(-1);
  if ((owner != static_cast<uid_t>(-1) && owner != status.st_uid) ||
      (group != static_cast<gid_t>(-1) && group != status.st_gid)) {
    if (::fchown(fd, owner, group) != 0 && owner != static_cast<uid_t>(-1)) {
      // Root without the right to give files away may still set the group.
      (void)::fchown(fd, static_cast<uid_t>(-1), group);
    }
    if (::fstat(fd, &status) != 0) return errno;
  }
  mode_t permissions = likeness.permissions & PERMISSION_BITS;
  if (likeness.group && status.st_gid != *likeness.group) permissions &= static_cast<mode_t>(~S_IRWXG);
  if (::fchmod(fd, permissions) != 0) return errno;
  if (likeness.modified) {
    const timespec times[2] = {likeness.accessed.value_or(*likeness.modified), *likeness.modified};
    if (::futimens(fd, times) != 0) return errno;
  }
  return 0;
}

}  // namespace zep
