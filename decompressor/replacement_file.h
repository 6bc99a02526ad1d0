// The file that takes an archive's place. The restored bytes are written to
// a new file of a unique name in the archive's own directory and replace the
// archive in one rename once they are complete; until then the archive is
// untouched. If the run ends any other way, the new file is removed.
#pragma once

#include <sys/types.h>

#include <string>

#include "libzep/file.h"
#include "shared/files/file_identity.h"

namespace zep {

class ReplacementFile {
 public:
  // Creates the file exclusively beside `target`, with the permission bits
  // of `mode`.
  ReplacementFile(const std::string& target, mode_t mode);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  File& file() { return file_; }
  // The new file itself, which after replaceTarget is the target's.
  const FileIdentity& identity() const { return identity_; }

  // Puts the written bytes on the disk, closes the file and renames it over
  // the target.
  void replaceTarget();

 private:
  std::string target_;
  std::string path_;
  File file_;
  FileIdentity identity_;
  bool replaced_ = false;
};

// The prefix of the new file's name; a unique part follows it.
inline constexpr const char* REPLACEMENT_PREFIX = "zep-down-";

}  // namespace zep
