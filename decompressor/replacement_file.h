// SPDX-License-Identifier: MIT
// The file that takes an archive's place: zep-down's policy over the run's
// own new file (see shared/files/new_file.h). The restored bytes are written
// to a new file of a temporary name in the archive's own directory and
// replace the archive in one rename once they are complete and on the disk;
// until then the archive is untouched. The rename happens only while the
// archive's name still leads to the archive that was read: a file moved
// there meanwhile stays, and the restore keeps its temporary name. If the run
// ends any other way, the new file is removed.
#pragma once

#include <string>

#include "shared/files/new_file.h"
#include "stages.h"

namespace zep {

class ReplacementFile {
 public:
  // Creates the file beside `archivePath`, for the archive open as `archive`.
  ReplacementFile(const std::string& archivePath, const File& archive);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Sets aside room for `bytes` restored bytes. A refusal is no fault: the
  // writes go on without it, and a full disk stops the run at the byte that
  // does not fit.
  void reserve(std::int64_t bytes) { (void)created_.reserve(bytes); }
  // The restored bytes go here.
  File& file() { return restored_; }
  // The new file itself, which after replaceArchive is the archive's name's.
  const FileIdentity& identity() const { return created_.identity(); }
  // Where the file is now.
  std::string path() const;

  // Gives the file the archive's likeness, puts it on the disk
  // and renames it over the archive. Ends the run when any of that fails;
  // when the archive's name leads elsewhere by now, the restore is kept
  // under its temporary name and the message says where.
  void replaceArchive();

 private:
  std::string archivePath_;
  std::string archiveBase_;
  std::string directory_;  // the archive's directory as its path gives it ("" for none)
  FileIdentity archive_;
  Likeness likeness_;
  NewFile created_;
  // created_'s descriptor, lent to the library's writes; created_ owns it.
  File restored_;
};

}  // namespace zep
