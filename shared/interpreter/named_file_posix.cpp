// SPDX-License-Identifier: MIT
// The facts of named and open files from stat(2), and reads with pread(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared/interpreter/named_file.h"

namespace zep {
namespace {

// Fills a FileFacts from a stat status, got by path, by directory entry or from an open
// descriptor; the three lookups differ only in that call. They write to facts only on success and
// otherwise return errno at once. Opening and reading stand apart: openNamedForReading() yields a
// File that readNamedAt() can read by offset.
FileFacts factsOfStatus(const struct stat& status) {
  FileFacts facts;
  facts.kind = S_ISREG(status.st_mode)   ? FileKind::PLAIN_FILE
               : S_ISDIR(status.st_mode) ? FileKind::DIRECTORY
                                         : FileKind::OTHER;
  facts.length = status.st_size;
  facts.identity = identityOfStatus(status);
  facts.ownedByUser = status.st_uid == ::geteuid();
  facts.names = status.st_nlink;
  return facts;
}

}  // namespace

int factsOfNamed(const std::string& path, FileFacts& facts) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  facts = factsOfStatus(status);
  return 0;
}

int factsOfEntryAt(int directoryFd, const std::string& name, FileFacts& facts) {
  struct stat status {};
  // Without the flag a symbolic link would be reported as its target; with it the link itself is
  // described, as OTHER.
  if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  facts = factsOfStatus(status);
  return 0;
}

int factsOfOpen(int fd, FileFacts& facts) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  facts = factsOfStatus(status);
  return 0;
}

Result openNamedForReading(const std::string& path, File& opened) {
  return File::open(path, O_RDONLY | O_NONBLOCK, opened);
}

std::int64_t readNamedAt(const File& file, void* buffer, std::size_t size, std::int64_t offset, int& error) {
  // pread() leaves the file position alone and may return fewer bytes than asked, or 0 at the end.
  const ssize_t got = ::pread(file.fd(), buffer, size, static_cast<off_t>(offset));
  error = got < 0 ? errno : 0;
  return got;
}

}  // namespace zep
