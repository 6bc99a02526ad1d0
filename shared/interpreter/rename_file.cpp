// The no-replace rename: renameat2 with RENAME_NOREPLACE, else link and unlink.
#include "shared/interpreter/rename_file.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zep {
namespace {

#ifdef RENAME_NOREPLACE
constexpr unsigned NO_REPLACE = RENAME_NOREPLACE;
#else
constexpr unsigned NO_REPLACE = 1U << 0;
#endif

}  // namespace

int renameByLinking(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    // Leave the file under its old name only, as if nothing had happened.
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

int renameWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  // Called through syscall() so that the C library's age does not matter.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), NO_REPLACE) == 0) return 0;
  const int error = errno;
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel
  // does not know the call. Anything else is the file system's answer.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
#endif
  return renameByLinking(from, to);
}

}  // namespace zep
