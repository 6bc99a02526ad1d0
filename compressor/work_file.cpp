// SPDX-License-Identifier: MIT
// Creating the work file under its lock, telling a held name from a leftover,
// and completing the archive.
#include "compressor/work_file.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "compressor/work_file_lock.h"
#include "shared/stop/run_stop.h"
#include "shared/files/file_identity.h"
#include "shared/files/file_moves.h"
#include "shared/interpreter/named_file.h"

namespace zep {
namespace {

FileFacts factsOf(const File& file) {
  FileFacts facts;
  if (const int error = factsOfOpen(file.fd(), facts)) stopWithErrno(error);
  return facts;
}

[[noreturn]] void stopAsSameFile() { stopWithError("The file to compress is the work file output.zep itself"); }

[[noreturn]] void refuseTakenName(const std::string& path) { stopWithError(takenWorkFileMessage(path)); }

// What the user may have left behind and may have taken away again: a plain
// file of the user's own that has no second name somewhere else.
bool mayBeOwnLeftover(const FileFacts& facts) {
  return facts.kind == FileKind::PLAIN_FILE && facts.ownedByUser && facts.names == 1;
}

// Between two looks at a name another run holds. Short, so that the wait ends
// soon after the other run lets go, and so that the break key is seen at once.
void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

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
                           const FileIdentity& input) {
  FileFacts named;
  if (const int error = factsOfEntryAt(directory.fd(), name, named)) {
    if (error == ENOENT) return TakenName::Gone;
    stopWithErrno(error);
  }
  if (named.identity == input) stopAsSameFile();
  if (!mayBeOwnLeftover(named)) refuseTakenName(path);
  int openError = 0;
  const int fd = openTakenName(directory, name, openError);
  if (fd < 0) {
    if (openError == HELD_OPEN) return TakenName::Held;
    if (openError == ENOENT || openError == EINTR) return TakenName::Gone;
    if (openError == EMFILE || openError == ENFILE || openError == ENOMEM) stopWithErrno(openError);
    // A link swapped in, or a file of the user's that the user may not read:
    // nothing tells whether a run holds it.
    refuseTakenName(path);
  }
  const File probe(fd, path);
  const FileFacts opened = factsOf(probe);
  if (opened.identity != named.identity) return TakenName::Gone;
  if (!mayBeOwnLeftover(opened)) refuseTakenName(path);
  int lockError = 0;
  switch (tryLockWorkFile(fd, lockError)) {
    case LockTry::TAKEN: break;
    case LockTry::HELD: return TakenName::Held;
    case LockTry::INTERRUPTED: return TakenName::Gone;
    case LockTry::FAILED: stopWithErrno(lockError);
  }
  // No run holds it, and runs take files away from the name only under this
  // lock: until the probe is closed, the name keeps naming what is checked.
  FileFacts now;
  if (factsOfEntryAt(directory.fd(), name, now) != 0 || now.identity != opened.identity) return TakenName::Gone;
  const FileFacts locked = factsOf(probe);
  if (locked.length != 0 || locked.names != 1) refuseTakenName(path);
  const FileStep removed = removeIfStill(directory.fd(), name, locked.identity);
  if (removed.refusal() == FileStep::Refusal::NOT_THE_EXPECTED_FILE) return TakenName::Gone;
  if (!removed.done()) stopWithErrno(removed.error());
  return TakenName::Cleared;
}

// Takes the lock on the file this run has just created, through `lock`, the
// descriptor that keeps it. In the moment between the creation and the lock,
// another run may have taken the new file for an empty leftover and removed
// it; then false: the name is not this run's any more.
bool lockCreated(const File& lock, const NewFile& created) {
  for (;;) {
    int error = 0;
    const LockTry tried = tryLockWorkFile(lock.fd(), error);
    if (tried == LockTry::TAKEN) return created.stillNamed();
    if (tried == LockTry::FAILED) stopWithErrno(error);
    checkStopSignal();
    if (!created.stillNamed()) return false;
    pauseBriefly();
  }
}

File duplicateOf(int fd, const std::string& path) {
  int error = 0;
  const int copy = duplicateDescriptor(fd, error);
  if (copy < 0) stopWithErrno(error);
  return File(copy, path);
}

}  // namespace

std::string takenWorkFileMessage(const std::string& path) {
  return path + " exists (an interrupted run may have left it): rename or remove it";
}

void refuseInputAsWorkFile(const File& input, const std::string& path) {
  const std::optional<FileIdentity> named = identityOfEntry(path);
  if (named && *named == factsOf(input).identity) stopAsSameFile();
}

WorkFile::WorkFile(const File& input, Console& console, std::string path) : path_(std::move(path)) {
  const FileIdentity inputIdentity = factsOf(input).identity;
  if (const int error = likenessOfOpen(input.fd(), likeness_)) stopWithErrno(error);
  Directory directory;
  std::string name;
  if (const int error = directory.openFor(path_, name)) stopWithErrno(error);
  bool waitShown = false;
  for (;;) {
    checkStopSignal();
    const int error = created_.create(directory, name);
    if (error == 0) {
      int lockError = 0;
      const int lockFd = lockingDescriptorFor(created_, lockError);
      if (lockFd < 0) {
        // Taken away and made anew by another run already.
        if (lockError != ENOENT) stopWithErrno(lockError);
        created_.discard();
        continue;
      }
      lock_ = File(lockFd, path_);
      if (!lockCreated(lock_, created_)) {
        lock_ = File();
        created_.discard();
        continue;
      }
      archive_ = duplicateOf(created_.fd(), path_);
      return;
    }
    if (error == EINTR) continue;
    if (error == EINVAL) refuseTakenName(path_);
    if (error != EEXIST) stopWithErrno(error);
    if (inspectTakenName(directory, name, path_, inputIdentity) != TakenName::Held) continue;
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
