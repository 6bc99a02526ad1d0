// SPDX-License-Identifier: MIT
// Creating, completing, placing and removing the run's own file, on the
// system's calls (new_file_calls.h).
#include "shared/files/new_file.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "shared/files/file_moves.h"
#include "shared/files/new_file_calls.h"
#include "shared/files/placement_calls.h"

namespace zep {
namespace {

// ".", the output's name, ".", the unique part: within one name's limit.
constexpr std::size_t LONGEST_TARGET_PART = LONGEST_NAME - 2 - UNIQUE_LETTERS;
static_assert(LONGEST_TARGET_PART > 0, "a temporary name has room for its output's name");
constexpr std::string_view NAME_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string uniqueLetters() {
  unsigned char random[UNIQUE_LETTERS] = {};
  fillRandom(random, sizeof random);
  std::string letters;
  for (const unsigned char byte : random) letters += NAME_LETTERS[byte % NAME_LETTERS.size()];
  return letters;
}

std::string temporaryNameFor(const std::string& target, const std::string& unique) {
  std::string name(1, '.');
  name.append(target, 0, LONGEST_TARGET_PART);
  name += '.';
  name += unique;
  return name;
}

int NewFile::reserve(std::int64_t bytes) {
  if (!fd_.valid()) return EBADF;
  if (bytes <= 0) return 0;
  return reserveRoom(fd(), bytes);
}

int NewFile::open(const Directory& directory, const std::string& name) {
  if (exists()) return EEXIST;
  const int directoryFd = duplicateDirectory(directory);
  if (directoryFd == -1) return errno;
  const int fd = createExclusive(directoryFd, name);
  if (fd < 0) {
    const int error = errno;
    Descriptor(directoryFd).reset();
    return error;
  }
  // Armed before anything else can fail: from here on, discard() removes it.
  directoryFd_.reset(directoryFd);
  fd_.reset(fd);
  name_ = name;
  if (const int error = regularFileIdentity(fd, identity_)) {
    // Not known by its identity, it is never removed: a name alone proves
    // nothing in a shared directory.
    fd_.reset();
    name_.clear();
    return error;
  }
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

bool NewFile::stillNamed() const { return exists() && identityOfEntryAt(directoryFd(), name_) == identity_; }

int NewFile::complete(const Likeness& likeness, Durability durability) {
  durability_ = durability;
  if (const int error = applyLikeness(fd(), likeness)) return error;
  if (durability == Durability::SYNCED) {
    if (const int error = syncFile(fd())) return error;
  }
  return fd_.close();
}

FileStep NewFile::placeAs(const std::string& target, const Placing& placing) {
  const int directoryFd = directoryFd_.get();
  const FileStep moved = placing.replace ? moveReplacing(directoryFd, name_, target, identity_, placing.replacing)
                                         : moveWithoutReplacing(directoryFd, name_, directoryFd, target, identity_);
  if (!moved.done()) return moved;
  kept_ = true;
  if (durability_ != Durability::SYNCED) return {};
  const int syncError = syncDirectoryAt(directoryFd);
  if (syncError != EBADF && syncError != EACCES) return FileStep::failed(syncError);
  // A directory that may only be searched cannot be synced by itself: its
  // whole file system is, through the file now placed in it.
  return FileStep::failed(syncFileSystemOf(directoryFd, target));
}

void NewFile::discard() {
  fd_.reset();
  if (exists() && !kept_) (void)removeIfStill(directoryFd(), name_, identity_);
  directoryFd_.reset();
  name_.clear();
}

}  // namespace zep
