// The no-replace rename: renameat2 with RENAME_NOREPLACE, else link and unlink.
// The identity of the old name is checked once more right before the system
// is asked to move it, so that a file put in its place after the line was
// looked up is left alone; what remains is the moment between that check and
// the call, which only someone who may change the directory can use.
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

bool names(const std::string& path, const FileIdentity& expected) { return identityOfEntry(path) == expected; }

}  // namespace

int renameByLinking(const std::string& from, const std::string& to, const FileIdentity& expected) {
  if (!names(from, expected)) return NOT_THE_EXPECTED_FILE;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // Another file slipped in under the old name before the link: the new name
  // leads to it and goes again, and the other file keeps its own name.
  if (!names(to, expected)) {
    ::unlink(to.c_str());
    return NOT_THE_EXPECTED_FILE;
  }
  // ... or after it: the file has its new name, and the old name is no
  // longer its to remove.
  if (!names(from, expected)) return 0;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    // Leave the file under its old name only, as if nothing had happened.
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

int renameWithoutReplacing(const std::string& from, const std::string& to, const FileIdentity& expected) {
#ifdef SYS_renameat2
  if (!names(from, expected)) return NOT_THE_EXPECTED_FILE;
  // Called through syscall() so that the C library's age does not matter.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), NO_REPLACE) == 0) return 0;
  const int error = errno;
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel
  // does not know the call. Anything else is the file system's answer.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
#endif
  return renameByLinking(from, to, expected);
}

}  // namespace zep
