// SPDX-License-Identifier: MIT
// The no-replace rename (renameat2 with RENAME_NOREPLACE, else link and
// unlink), the checked replacing rename and the checked removal. Each name's
// identity is checked once more right before the system is asked to act on
// it, so that a file put in its place after the run looked is left alone;
// what remains is the moment between that check and the call, which only
// someone who may change the directory can use.
#include "shared/files/file_moves.h"

#include <fcntl.h>

#include <cerrno>

#include "shared/files/placement_calls.h"

namespace zep {
namespace {

bool names(int directory, const std::string& name, const FileIdentity& expected) {
  return identityOfEntryAt(directory, name) == expected;
}

}  // namespace

int moveByLinking(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
                  const FileIdentity& expected) {
  if (!names(fromDirectory, from, expected)) return NOT_THE_EXPECTED_FILE;
  if (const int error = linkName(fromDirectory, from, toDirectory, to)) return error;
  const std::optional<FileIdentity> linked = identityOfEntryAt(toDirectory, to);
  if (linked != expected) {
    // Another file slipped in under the old name before the link: the new
    // name leads to it and goes again, and the other file keeps its own
    // name. Whatever else is at the new name by now is not this run's.
    if (linked && linked == identityOfEntryAt(fromDirectory, from)) (void)removeIfStill(toDirectory, to, *linked);
    return NOT_THE_EXPECTED_FILE;
  }
  // ... or after it: the file has its new name, and the old name is no
  // longer its to remove.
  if (!names(fromDirectory, from, expected)) return 0;
  if (const int error = removeName(fromDirectory, from)) {
    // Leave the file under its old name only, as if nothing had happened.
    (void)removeIfStill(toDirectory, to, expected);
    return error;
  }
  return 0;
}

int moveWithoutReplacing(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
                         const FileIdentity& expected) {
  if (!names(fromDirectory, from, expected)) return NOT_THE_EXPECTED_FILE;
  const int error = renameWithoutReplacing(fromDirectory, from, toDirectory, to);
  if (error == 0) return 0;
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel
  // does not know the call. Anything else is the file system's answer.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  return moveByLinking(fromDirectory, from, toDirectory, to, expected);
}

int moveReplacing(int directory, const std::string& from, const std::string& to, const FileIdentity& expected,
                  const std::optional<FileIdentity>& replacing) {
  if (!names(directory, from, expected)) return NOT_THE_EXPECTED_FILE;
  if (replacing && !names(directory, to, *replacing)) return TARGET_CHANGED;
  return renameOver(directory, from, to);
}

int removeIfStill(int directory, const std::string& name, const FileIdentity& expected) {
  if (!names(directory, name, expected)) return NOT_THE_EXPECTED_FILE;
  const int error = removeName(directory, name);
  return error == ENOENT ? NOT_THE_EXPECTED_FILE : error;
}

}  // namespace zep
