// SPDX-License-Identifier: MIT
// The placing calls on POSIX: fsync, syncfs, renameat2, renameat, linkat,
// unlinkat.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "shared/files/placement_calls.h"

namespace zep {
namespace {

#ifdef RENAME_NOREPLACE
// Carries out syncs, renames, links and removals on descriptors and returns 0 or an errno value,
// never -1. A system call's result goes through recorded(), which tells recordPlacement() of the
// steps that succeeded and of no others. The three syncs share one loop that repeats an
// interrupted call; the calls that change names are made once.
constexpr unsigned NO_REPLACE = RENAME_NOREPLACE;
#else
constexpr unsigned NO_REPLACE = 1U << 0;
#endif

int recorded(int result, PlacementStep step, const std::string& name = {}) {
  // errno is read before anything else runs, since a later library call may overwrite it.
  if (result != 0) return errno;
  recordPlacement(step, name);
  return 0;
}

int retriedSync(int fd, PlacementStep step) {
  for (;;) {
    const int result = step == PlacementStep::FILE_SYSTEM_SYNC ? ::syncfs(fd) : ::fsync(fd);
    if (result == 0 || errno != EINTR) return recorded(result, step);
  }
}

}  // namespace

int syncFile(int fd) { return retriedSync(fd, PlacementStep::FILE_SYNC); }

int syncDirectory(int directoryFd) { return retriedSync(directoryFd, PlacementStep::DIRECTORY_SYNC); }

int syncFileSystem(int fd) { return retriedSync(fd, PlacementStep::FILE_SYSTEM_SYNC); }

int renameWithoutReplacing(int fromDirectory, const std::string& from, int toDirectory, const std::string& to) {
#ifdef SYS_renameat2
  // Called through syscall() so that the C library's age does not matter.
  const long result = ::syscall(SYS_renameat2, fromDirectory, from.c_str(), toDirectory, to.c_str(), NO_REPLACE);
  // syscall() returns a long and recorded() takes an int, so the result is reduced to 0 or -1;
  // errno stays as the call set it.
  return recorded(result == 0 ? 0 : -1, PlacementStep::RENAME, to);
#else
  return ENOSYS;
#endif
}

int renameOver(int directory, const std::string& from, const std::string& to) {
  return recorded(::renameat(directory, from.c_str(), directory, to.c_str()), PlacementStep::RENAME, to);
}

int linkName(int fromDirectory, const std::string& from, int toDirectory, const std::string& to) {
  return recorded(::linkat(fromDirectory, from.c_str(), toDirectory, to.c_str(), 0), PlacementStep::LINK, to);
}

int removeName(int directory, const std::string& name) {
  return recorded(::unlinkat(directory, name.c_str(), 0), PlacementStep::REMOVE, name);
}

}  // namespace zep
