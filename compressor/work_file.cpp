// SPDX-License-Identifier: MIT
// Creating the work file under its lock, telling a held name from a leftover,
// and completing the archive.
#include "compressor/work_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "shared/stop/run_stop.h"
#include "shared/files/file_identity.h"
#include "shared/files/file_moves.h"

namespace zep {
namespace {

struct stat statusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) stopWithErrno(errno);
  return status;
}

[[noreturn]] void stopAsSameFile() { stopWithError("The file to compress is the work file output.zep itself"); }

[[noreturn]] void refuseTakenName(const std::string& path) { stopWithError(takenWorkFileMessage(path)); }

// What the user may have left behind and may have taken away again: a plain
// file of the user's own that has no second name somewhere else.
bool mayBeOwnLeftover(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

// Between two looks at a name another run holds. Short, so that the wait ends
// soon after the other run lets go, and so that the break key is seen at once.
void pauseBriefly() {
  const timespec pause{0, 10'000'000};
  ::nanosleep(&pause, nullptr);
}

enum class TakenName {
  Gone,     // nothing (or something new) is there now: try again
  Held,     // another run is working with it
  Cleared,  // an empty leftover, removed
};

// What sits at the name when this run could not create its file there.
// Anything but a plain file of the user's own is refused without being
// opened. Such a file is opened for reading only, and without waiting (a FIFO
// swapped in cannot block the run), to test its lock: held, another run is
// working with it; free and empty, it is a leftover that may go; free with
// content, it may be the only copy of an archive whose rename was refused.
TakenName inspectTakenName(const Directory& directory, const std::string& name, const std::string& path,
                           const struct stat& inputStatus) {
  struct stat named {};
  if (::fstatat(directory.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return TakenName::Gone;
    stopWithErrno(errno);
  }
  if (sameFile(named, inputStatus)) stopAsSameFile();
  if (!mayBeOwnLeftover(named)) refuseTakenName(path);
  const int fd = ::openat(directory.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == EINTR) return TakenName::Gone;
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) stopWithErrno(errno);
    // A link swapped in, or a file of the user's that the user may not read:
    // nothing tells whether a run holds it.
    refuseTakenName(path);
  }
  const File probe(fd, path);
  const struct stat opened = statusOf(fd);
  if (!sameFile(opened, named)) return TakenName::Gone;
  if (!mayBeOwnLeftover(opened)) refuseTakenName(path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return TakenName::Held;
    if (errno == EINTR) return TakenName::Gone;
    stopWithErrno(errno);
  }
  // No run holds it, and runs take files away from the name only under this
  // lock: until the probe is closed, the name keeps naming what is checked.
  struct stat now {};
  if (::fstatat(directory.fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, opened)) {
    return TakenName::Gone;
  }
  const struct stat locked = statusOf(fd);
  if (locked.st_size != 0 || locked.st_nlink != 1) refuseTakenName(path);
  const FileStep removed = removeIfStill(directory.fd(), name, identityOfStatus(locked));
  if (removed.refusal() == FileStep::Refusal::NOT_THE_EXPECTED_FILE) return TakenName::Gone;
  if (!removed.done()) stopWithErrno(removed.error());
  return TakenName::Cleared;
}

// Takes the lock on the file this run has just created. In the moment
// between the creation and the lock, another run may have taken the new file
// for an empty leftover and removed it; then false: the name is not this
// run's any more.
bool lockCreated(const NewFile& created) {
  for (;;) {
    if (::flock(created.fd(), LOCK_EX | LOCK_NB) == 0) return created.stillNamed();
    if (errno != EWOULDBLOCK && errno != EINTR) stopWithErrno(errno);
    checkStopSignal();
    if (!created.stillNamed()) return false;
    pauseBriefly();
  }
}

File duplicateOf(int fd, const std::string& path) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) stopWithErrno(errno);
  return File(copy, path);
}

}  // namespace

std::string takenWorkFileMessage(const std::string& path) {
  return path + " exists (an interrupted run may have left it): rename or remove it";
}

void refuseInputAsWorkFile(const File& input, const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0 && sameFile(named, statusOf(input.fd()))) stopAsSameFile();
}

WorkFile::WorkFile(const File& input, Console& console, std::string path) : path_(std::move(path)) {
  const struct stat inputStatus = statusOf(input.fd());
  likeness_ = likenessOf(input.fd(), inputStatus, false);
  Directory directory;
  std::string name;
  if (const int error = directory.openFor(path_, name)) stopWithErrno(error);
  bool waitShown = false;
  for (;;) {
    checkStopSignal();
    const int error = created_.create(directory, name);
    if (error == 0) {
      if (!lockCreated(created_)) {
        created_.discard();
        continue;
      }
      lock_ = duplicateOf(created_.fd(), path_);
      archive_ = duplicateOf(created_.fd(), path_);
      return;
    }
    if (error == EINTR) continue;
    if (error == EINVAL) refuseTakenName(path_);
    if (error != EEXIST) stopWithErrno(error);
    if (inspectTakenName(directory, name, path_, inputStatus) != TakenName::Held) continue;
    if (!waitShown) {
      waitShown = true;
      console.writeText("", true);
      console.writeText(WORK_FILE_WAIT_TEXT, false);
      console.present();
    }
    pauseBriefly();
  }
}

void WorkFile::complete() {
  stopOnFault(archive_.close());
  if (const int error = created_.complete(likeness_, Durability::LOOSE)) stopWithErrno(error);
}

}  // namespace zep
