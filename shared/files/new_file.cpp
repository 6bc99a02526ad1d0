// SPDX-License-Identifier: MIT
// Creating, completing, placing and removing the run's own file.
#include "shared/files/new_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <utility>

#include "shared/files/file_moves.h"
#include "shared/files/placement_calls.h"

namespace zep {
namespace {

constexpr mode_t PRIVATE_MODE = 0600;
constexpr int CREATE_ATTEMPTS = 100;
constexpr std::string_view NAME_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t UNIQUE_LETTERS = 6;
// ".", the output's name, ".", the unique part: within one name's limit.
constexpr std::size_t LONGEST_TARGET_PART = NAME_MAX - 2 - UNIQUE_LETTERS;
static_assert(LONGEST_TARGET_PART > 0, "a temporary name has room for its output's name");

std::string uniqueLetters() {
  unsigned char random[UNIQUE_LETTERS] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Without the random source the process's clock and number will do:
    // a taken name only makes the exclusive creation try again.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto seed = (static_cast<unsigned long>(::getpid()) * 2654435761UL) ^ static_cast<unsigned long>(now.tv_nsec);
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string letters;
  for (const unsigned char byte : random) letters += NAME_LETTERS[byte % NAME_LETTERS.size()];
  return letters;
}

int duplicateDirectory(const Directory& directory) {
  if (directory.fd() == AT_FDCWD) return AT_FDCWD;
  return ::fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0);
}

// The one exclusive creation: never an existing entry, never through a
// link, readable and writable by its owner only.
int createExclusive(int directoryFd, const std::string& name) {
  return ::openat(directoryFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_MODE);
}

}  // namespace

std::string temporaryNameFor(const std::string& target, const std::string& unique) {
  std::string name(1, '.');
  name.append(target, 0, LONGEST_TARGET_PART);
  name += '.';
  name += unique;
  return name;
}

int NewFile::reserve(std::int64_t bytes) {
  if (fd_ < 0) return EBADF;
  if (bytes <= 0) return 0;
  for (;;) {
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int NewFile::open(const Directory& directory, const std::string& name) {
  if (exists()) return EEXIST;
  const int directoryFd = duplicateDirectory(directory);
  if (directoryFd == -1) return errno;
  const int fd = createExclusive(directoryFd, name);
  if (fd < 0) {
    const int error = errno;
    if (directoryFd >= 0) ::close(directoryFd);
    return error;
  }
  // Armed before anything else can fail: from here on, discard() removes it.
  directoryFd_ = directoryFd;
  fd_ = fd;
  name_ = name;
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    const int error = known ? EINVAL : errno;
    // Not known by its identity, it is never removed: a name alone proves
    // nothing in a shared directory.
    ::close(std::exchange(fd_, -1));
    name_.clear();
    return error;
  }
  identity_ = identityOfStatus(status);
  return 0;
}

int NewFile::create(const Directory& directory, const std::string& name) { return open(directory, name); }

int NewFile::createFor(const Directory& directory, const std::string& target) {
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    const int error = open(directory, temporaryNameFor(target, uniqueLetters()));
    if (error != EEXIST || exists()) return error;
  }
  return EEXIST;
}

bool NewFile::stillNamed() const { return exists() && identityOfEntryAt(directoryFd_, name_) == identity_; }

int NewFile::complete(const Likeness& likeness, Durability durability) {
  durability_ = durability;
  if (const int error = applyLikeness(fd_, likeness)) return error;
  if (durability == Durability::SYNCED) {
    if (const int error = syncFile(fd_)) return error;
  }
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 ? 0 : errno;
}

int NewFile::placeAs(const std::string& target, const Placing& placing) {
  const int error = placing.replace ? moveReplacing(directoryFd_, name_, target, identity_, placing.replacing)
                                    : moveWithoutReplacing(directoryFd_, name_, directoryFd_, target, identity_);
  if (error != 0) return error;
  kept_ = true;
  if (durability_ != Durability::SYNCED) return 0;
  const int syncError = syncDirectoryAt(directoryFd_);
  if (syncError != EBADF && syncError != EACCES) return syncError;
  // A directory that may only be searched cannot be synced by itself: its
  // whole file system is, through the file now placed in it.
  const int placed = ::openat(directoryFd_, target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (placed < 0) return errno;
  const int synced = syncFileSystem(placed);
  ::close(placed);
  return synced;
}

void NewFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (exists() && !kept_) (void)removeIfStill(directoryFd_, name_, identity_);
  if (directoryFd_ >= 0) ::close(directoryFd_);
  directoryFd_ = -1;
  name_.clear();
}

int createUnnamedFile(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, PRIVATE_MODE);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  const int directoryFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return -1;
  int named = -1;
  for (int attempt = 0; attempt < CREATE_ATTEMPTS && named < 0; ++attempt) {
    const std::string name = temporaryNameFor("zep-copy", uniqueLetters());
    named = createExclusive(directoryFd, name);
    if (named >= 0) {
      ::unlinkat(directoryFd, name.c_str(), 0);
    } else if (errno != EEXIST) {
      break;
    }
  }
  const int error = errno;
  ::close(directoryFd);
  errno = error;
  return named;
}

}  // namespace zep
