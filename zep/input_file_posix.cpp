// SPDX-License-Identifier: MIT
// Opening and removing inputs on POSIX: openat and fstatat in the input's
// directory held open, FIFOs waited for, links followed only where asked.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "shared/files/file_identity.h"
#include "shared/files/file_moves.h"
#include "zep/input_file.h"
#include "zep/names.h"
#include "zep/system_calls.h"

namespace zep::cli {

Opening openInput(const std::string& path, const Options& options, Messages& messages, InputFile& input) {
  if (path == "-") {
    input.name = "stdin";
    input.standardInput = true;
    input.fd = STDIN_FILENO;
    if (::fstat(STDIN_FILENO, &input.status) != 0) {
      messages.failure(input.name, errorText(errno));
      return Opening::FAILED;
    }
    input.identity = identityOfStatus(input.status);
    return Opening::OPENED;
  }
  input.name = path;
  const PathParts parts = splitPath(path);
  input.base = parts.base;
  const int directory = ::open(parts.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  input.directory = Descriptor(directory);

  // A link is followed only when its target is not to be removed through it.
  const bool followLinks = options.force || keepsInputs(options);
  struct stat named {};
  if (::fstatat(directory, parts.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  if (S_ISLNK(named.st_mode) && !followLinks) {
    messages.warning(path, "is a symbolic link -- ignored (-k or -f takes it)");
    return Opening::WARNING;
  }
  input.viaLink = S_ISLNK(named.st_mode);
  // What the name leads to is looked at before it is opened: opening a
  // device may do something (rewind a tape, arm a watchdog) even if it is
  // then refused. The opened file is looked at again below.
  struct stat reached = named;
  if (input.viaLink && ::fstatat(directory, parts.base.c_str(), &reached, 0) != 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  if (!S_ISREG(reached.st_mode) && !S_ISFIFO(reached.st_mode) && !S_ISDIR(reached.st_mode)) {
    messages.warning(path, "is not a regular file -- ignored");
    return Opening::WARNING;
  }
  // Not blocking: a FIFO's opening would wait for a writer.
  const int fd = ::openat(directory, parts.base.c_str(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  input.file = Descriptor(fd);
  input.fd = fd;
  if (::fstat(fd, &input.status) != 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  input.identity = identityOfStatus(input.status);
  if (S_ISDIR(input.status.st_mode)) {
    messages.warning(path, "is a directory -- ignored");
    return Opening::WARNING;
  }
  // A pipe given by name (a FIFO, or /dev/fd/N for the shell's `<(command)`)
  // is read as standard input is; devices are not.
  if (!S_ISREG(input.status.st_mode) && !S_ISFIFO(input.status.st_mode)) {
    messages.warning(path, "is not a regular file -- ignored");
    return Opening::WARNING;
  }
  if (!input.viaLink && !sameFile(named, input.status)) {
    messages.failure(path, "was replaced while it was opened");
    return Opening::FAILED;
  }
  if (S_ISFIFO(input.status.st_mode)) {
    // Opened without waiting, a FIFO whose writer has not come yet reads as
    // empty: opened again, it waits for the writer, as reading it should.
    const int waiting = ::openat(directory, parts.base.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    struct stat reopened {};
    if (waiting < 0 || ::fstat(waiting, &reopened) != 0 || !sameFile(reopened, input.status)) {
      const int error = waiting < 0 ? errno : 0;
      if (waiting >= 0) ::close(waiting);
      messages.failure(path, error != 0 ? errorText(error) : "was replaced while it was opened");
      return Opening::FAILED;
    }
    input.file = Descriptor(waiting);
    input.fd = waiting;
  }
  ::fcntl(input.fd, F_SETFL, ::fcntl(input.fd, F_GETFL) & ~O_NONBLOCK);
  input.mustStay = !S_ISREG(input.status.st_mode);
  return otherLinksChecked(path, options, messages, input);
}

std::string archiveLookup(const std::string& path) {
  if (path == "-" || hasArchiveSuffix(path)) return path;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 || errno != ENOENT) return path;
  const std::string archive = archiveNameFor(path);
  return ::lstat(archive.c_str(), &status) == 0 ? archive : path;
}

int removeInput(const InputFile& input) {
  if (input.mustStay) return 0;
  struct stat named {};
  // Through a link (taken with -f) the link goes, as long as it still leads
  // to the file that was read.
  if (::fstatat(input.directory.get(), input.base.c_str(), &named, input.viaLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  if (!sameFile(named, input.status)) return NAME_NOW_ANOTHER_FILE;
  // The entry itself (the link, when it is one) goes, only while the name
  // still leads to it.
  const std::optional<FileIdentity> entry = identityOfEntryAt(input.directory.get(), input.base);
  if (!entry) return NAME_NOW_ANOTHER_FILE;
  const FileStep removed = removeIfStill(input.directory.get(), input.base, *entry);
  return removed.refusal() == FileStep::Refusal::NOT_THE_EXPECTED_FILE ? NAME_NOW_ANOTHER_FILE : removed.error();
}

}  // namespace zep::cli
