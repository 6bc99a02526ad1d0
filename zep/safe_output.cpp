// The temporary file, its completion and its rename.
#include "zep/safe_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "zep/names.h"

namespace zep::cli {
namespace {

constexpr int CREATE_ATTEMPTS = 100;
// Writeback is started a megabyte at a time: often enough that the sync at
// the end finds little left (it cost a fifth of a 64 MiB compression when
// it had to write everything), seldom enough to add few system calls.
constexpr std::int64_t WRITEBACK_STEP = 1 << 20;
constexpr std::string_view NAME_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string temporaryName() {
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without the random source the process's clock and number will do:
    // an existing name only makes the exclusive creation try again.
    const auto seed = static_cast<unsigned long>(::getpid()) * 2654435761UL ^ static_cast<unsigned long>(std::clock());
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string name = TEMPORARY_PREFIX;
  for (const unsigned char byte : random) name += NAME_LETTERS[byte % NAME_LETTERS.size()];
  return name;
}

}  // namespace

SafeOutput::~SafeOutput() {
  if (!placed_) removeTemporary();
}

int SafeOutput::openDirectory(const std::string& target) {
  const PathParts parts = splitPath(target);
  target_ = parts.base;
  if (target_.empty()) return EISDIR;
  // Read access lets the directory be synced after the rename; a directory
  // that may only be searched is still usable without.
  int fd = ::open(parts.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(parts.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  directory_ = Descriptor(fd);
  return 0;
}

bool SafeOutput::targetExists() const {
  struct stat status {};
  return ::fstatat(directory_.get(), target_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SafeOutput::targetIs(const struct stat& file) const {
  struct stat status {};
  return ::fstatat(directory_.get(), target_.c_str(), &status, 0) == 0 && status.st_dev == file.st_dev &&
         status.st_ino == file.st_ino;
}

int SafeOutput::create() {
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    const std::string name = temporaryName();
    const int fd = ::openat(directory_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    file_ = Descriptor(fd);
    temporary_ = name;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return errno;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return 0;
  }
  return EEXIST;
}

void SafeOutput::startWriteback(std::int64_t bytes) {
  if (!file_.valid() || bytes - writebackStarted_ < WRITEBACK_STEP) return;
  // Only a hint: where the file system cannot, the sync does it all.
  ::sync_file_range(file_.get(), writebackStarted_, bytes - writebackStarted_, SYNC_FILE_RANGE_WRITE);
  writebackStarted_ = bytes;
}

int SafeOutput::complete(const OutputLikeness& likeness, bool sync) {
  mode_t permissions = likeness.permissions & 0777;
  if (likeness.group) {
    // The group's bits are meant for the input's group: when the output
    // cannot have that group, they would let another group in.
    struct stat status {};
    if (::fchown(file_.get(), static_cast<uid_t>(-1), *likeness.group) != 0 || ::fstat(file_.get(), &status) != 0 ||
        status.st_gid != *likeness.group) {
      permissions &= static_cast<mode_t>(~S_IRWXG);
    }
  }
  if (::fchmod(file_.get(), permissions) != 0) return errno;
  if (likeness.modified) {
    const timespec times[2] = {likeness.accessed.value_or(*likeness.modified), *likeness.modified};
    if (::futimens(file_.get(), times) != 0) return errno;
  }
  while (sync && ::fsync(file_.get()) != 0) {
    if (errno != EINTR) return errno;
  }
  return file_.close();
}

SafeOutput::Placement SafeOutput::place(bool replace, bool syncName, int& error) {
  error = 0;
  int renamed = replace ? ::renameat(directory_.get(), temporary_.c_str(), directory_.get(), target_.c_str())
                        : ::renameat2(directory_.get(), temporary_.c_str(), directory_.get(), target_.c_str(),
                                      RENAME_NOREPLACE);
  if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    // A file system without the no-replace rename: a new link fails on an
    // existing name just the same, and the temporary name goes after it.
    renamed = ::linkat(directory_.get(), temporary_.c_str(), directory_.get(), target_.c_str(), 0);
    if (renamed == 0) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
  }
  if (renamed != 0) {
    error = errno;
    return error == EEXIST ? Placement::TARGET_EXISTS : Placement::FAILED;
  }
  placed_ = true;
  if (syncName && ::fsync(directory_.get()) != 0 && errno != EINVAL && errno != EBADF) {
    error = errno;
    return Placement::FAILED;
  }
  return Placement::PLACED;
}

void SafeOutput::removeTemporary() {
  if (temporary_.empty()) return;
  file_.close();
  struct stat status {};
  if (::fstatat(directory_.get(), temporary_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      status.st_dev == device_ && status.st_ino == inode_) {
    ::unlinkat(directory_.get(), temporary_.c_str(), 0);
  }
}

}  // namespace zep::cli
