// SPDX-License-Identifier: MIT
// The work file "output.zep" that an archive is written under until it is
// complete and renamed: zep-up's policy over the run's own new file (see
// shared/files/new_file.h). The directory may be shared with other users, so
// the name is never trusted:
// - whatever already sits at the name is never opened for writing, followed
//   or written; it may only be taken away when it is provably a leftover of
//   the user's own that no run holds and that holds nothing (an empty
//   regular file of the user's, with no second name); anything else is
//   refused;
// - the file to compress is never the work file itself;
// - two runs in one directory take turns: the work file is held under an
//   exclusive advisory lock from its creation until after the rename, and a
//   run that finds it held says so and waits, until the break key ends the
//   wait;
// - the archive stays private while it is written, and takes the input's
//   likeness only after its last byte.
#pragma once

#include <string>

#include "shared/console/console.h"
#include "shared/files/new_file.h"
#include "stages.h"

namespace zep {

inline constexpr const char* WORK_FILE_NAME = "output.zep";
// Shown on its own row while another run holds the work file.
inline constexpr const char* WORK_FILE_WAIT_TEXT = "Waiting for another ZEP-UP in this directory...";

// The stop message for a work file's name that something else holds.
std::string takenWorkFileMessage(const std::string& path);

// Ends the run with a message when `path` names the same file as `input`.
// Touches nothing and follows no symbolic link.
void refuseInputAsWorkFile(const File& input, const std::string& path);

class WorkFile {
 public:
  // Creates the work file afresh and takes its lock, waiting (with a line on
  // the console) while another run holds the name. Ends the run with
  // takenWorkFileMessage when something else sits there.
  WorkFile(const File& input, Console& console, std::string path = WORK_FILE_NAME);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // The archive's bytes go here.
  File& file() { return archive_; }
  const FileIdentity& identity() const { return created_.identity(); }

  // Sets aside room for an archive of `bytes` bytes. A refusal (a full
  // disk, a file system without it) is no fault: the writes go on without
  // the room, and a full disk stops the run at the byte that does not fit.
  void reserve(std::int64_t bytes) { (void)created_.reserve(bytes); }
  // After the last byte: closes the archive and gives it the input's
  // likeness. Ends the run on a failure.
  void complete();
  // The archive has been handed to the rename: from now on it stays,
  // whatever happens.
  void commit() { created_.keep(); }
  // Lets the next run have the work file (after the rename).
  void release() { lock_ = File(); }

 private:
  std::string path_;
  Likeness likeness_;
  // A descriptor of its own on the locked file, so that the lock lasts
  // through the rename. Declared before the created file so that an
  // incomplete archive is removed while the lock still keeps other runs
  // away from the name.
  File lock_;
  NewFile created_;
  File archive_;
};

}  // namespace zep
