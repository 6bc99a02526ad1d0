// SPDX-License-Identifier: MIT
// A likeness on POSIX. Owner and group first (a change of owner may clear bits), then the
// permission bits and the ACL, then the times (fchmod and fchown change the
// change time only).
#include "shared/files/likeness.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace zep {
namespace {

static_assert(sizeof(uid_t) <= sizeof(std::uint32_t) && sizeof(gid_t) <= sizeof(std::uint32_t),
              "a likeness holds the owner and group numbers whole");

constexpr mode_t PERMISSION_BITS = 0777;
// Where the system keeps a file's access ACL; read and written whole, as
// the bytes it gives, so that no ACL library is needed.
constexpr const char* ACCESS_ACL = "system.posix_acl_access";

std::vector<char> accessAclOf(int fd) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, ACCESS_ACL, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> acl(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, ACCESS_ACL, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return acl;
    }
    if (errno != ERANGE) return {};
  }
}

// The bits when the file cannot have the input's group.
mode_t withoutTheGroup(mode_t permissions) {
  const mode_t groupAsOthers = (permissions & S_IRWXG) >> 3;
  return (permissions & S_IRWXU) | (permissions & S_IRWXO & groupAsOthers);
}

}  // namespace

Likeness likenessOf(int fd, const struct stat& status, bool withTimes) {
  Likeness likeness;
  likeness.permissions = status.st_mode & PERMISSION_BITS;
  likeness.owner = status.st_uid;
  likeness.group = status.st_gid;
  if (withTimes) {
    likeness.accessed = status.st_atim;
    likeness.modified = status.st_mtim;
  }
  if (fd >= 0) likeness.accessAcl = accessAclOf(fd);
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
  const bool groupKept = !likeness.group || status.st_gid == *likeness.group;
  mode_t permissions = static_cast<mode_t>(likeness.permissions) & PERMISSION_BITS;
  if (!groupKept) permissions = withoutTheGroup(permissions);
  // Entries a directory's default ACL gave the new file would open it to
  // users and groups the input never had.
  if (::fremovexattr(fd, ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  if (::fchmod(fd, permissions) != 0) return errno;
  if (!likeness.accessAcl.empty()) {
    // With an ACL the group's bits are its mask, not the group's own: without
    // the ACL (or the group the ACL speaks of) they would open the file.
    const bool aclSet = groupKept && ::fsetxattr(fd, ACCESS_ACL, likeness.accessAcl.data(),
                                                 likeness.accessAcl.size(), 0) == 0;
    if (!aclSet && ::fchmod(fd, permissions & static_cast<mode_t>(~S_IRWXG)) != 0) return errno;
  }
  if (likeness.modified) {
    const timespec times[2] = {likeness.accessed.value_or(*likeness.modified), *likeness.modified};
    if (::futimens(fd, times) != 0) return errno;
  }
  return 0;
}

}  // namespace zep
