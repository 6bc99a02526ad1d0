// SPDX-License-Identifier: MIT
// A file the run creates itself and then puts in its place: the one way all
// three programs make an output.
// - It is created exclusively (never an existing file, never through a
//   link), readable and writable by its owner only, in a directory held
//   open, under a name of its own or a temporary name after its output
//   (".NAME.XXXXXX", so that a leftover of a killed run says what it is).
// - From the moment it exists, every way out that does not keep it removes
//   it, provided its name still leads to this very file (device + inode).
// - Once its last byte is written it gets its input's likeness (owner,
//   group, permission bits, times) and, when it will make anything else go
//   (an input, a replaced file), it is synced: the file, and after the
//   rename its directory.
// - It is renamed without replacing anything, or over one entry that must
//   still be the file the caller names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/files/descriptor.h"
#include "shared/files/directory.h"
#include "shared/files/file_identity.h"
#include "shared/files/file_step.h"
#include "shared/files/likeness.h"

namespace zep {

enum class Durability {
  LOOSE,   // nothing is lost if a crash takes the new file
  SYNCED,  // something goes for it: on the disk before its rename is done
};

// How a complete file takes its name.
struct Placing {
  bool replace = false;                   // an entry of the name may be replaced...
  std::optional<FileIdentity> replacing;  // ...while it is this file, when given
};

class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { discard(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates `name` in `directory`. Returns 0 or an errno (EEXIST when
  // anything, a link too, sits at the name).
  int create(const Directory& directory, const std::string& name);
  // Creates a file of a new temporary name beside `target` in `directory`.
  int createFor(const Directory& directory, const std::string& target);

  bool exists() const { return !name_.empty(); }
  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  int directoryFd() const { return directoryFd_.get(); }
  const FileIdentity& identity() const { return identity_; }
  // Whether the name still leads to this file.
  bool stillNamed() const;

  // Sets aside room on the disk for `bytes` bytes, so that the writes that
  // follow need not find it a block at a time; the file's length is left to
  // those writes (a file-size limit binds them as before). Returns 0 or the
  // errno of a refusal (ENOSPC, EOPNOTSUPP, ...), which leaves the file as
  // it was: the writes may go on without the room set aside.
  int reserve(std::int64_t bytes);

  // The bytes are all written: the likeness, then with SYNCED an fsync;
  // then the file is closed. Returns 0 or an errno.
  int complete(const Likeness& likeness, Durability durability);

  // Renames the complete file to `target` in its directory. With SYNCED,
  // the directory is synced after the rename. Done, refused
  // (TARGET_CHANGED, NOT_THE_EXPECTED_FILE) or failed with an errno (EEXIST
  // when the name is taken and not to be replaced); only a step done and a
  // failed directory sync leave the file placed.
  FileStep placeAs(const std::string& target, const Placing& placing);

  // From now on the file stays, whatever happens (another step renames it).
  void keep() { kept_ = true; }
  // Closes the file and removes it, if it is still this run's to remove.
  void discard();

 private:
  int open(const Directory& directory, const std::string& name);

  Descriptor directoryFd_;  // a descriptor of the directory's own, or AT_FDCWD
  Descriptor fd_;
  std::string name_;
  FileIdentity identity_;
  Durability durability_ = Durability::LOOSE;
  bool kept_ = false;
};

// An unnamed file in the directory `directory` names, for a private copy
// of an input: nobody else can open it, and it goes when it is closed.
// Where O_TMPFILE is not to be had, a file created as a NewFile is and
// unlinked at once. Returns the descriptor, or -1 with errno set.
int createUnnamedFile(const std::string& directory);

// The temporary name for an output called `target`, with `unique` (six
// letters or digits) in it; short enough for any file system's names.
std::string temporaryNameFor(const std::string& target, const std::string& unique);

}  // namespace zep
