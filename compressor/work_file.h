// The work file "output.zep" that an archive is written under until it is
// complete and renamed. The directory may be shared with other users, so the
// name is never trusted:
// - the work file is always a file this run creates itself; whatever already
//   sits at the name is never opened for writing, followed or written;
// - what sits there may only be taken away when it is provably a leftover of
//   the user's own that no run holds and that holds nothing (an empty regular
//   file of the user's, with no second name); anything else is refused;
// - the file to compress is never the work file itself;
// - a run that ends early leaves no incomplete archive behind: the removal is
//   armed in the same step that creates the file, and removes it only while
//   the name still names it;
// - two runs in one directory take turns: the work file is held under an
//   exclusive advisory lock from its creation until after the rename, and a
//   run that finds it held says so and waits, until the break key ends the
//   wait;
// - the archive is never more open than the input: it takes the input's
//   permission bits, and is created private until it has them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "libzep/file.h"
#include "shared/console/console.h"

namespace zep {

inline constexpr const char* WORK_FILE_NAME = "output.zep";
// Shown on its own row while another run holds the work file.
inline constexpr const char* WORK_FILE_WAIT_TEXT = "Waiting for another ZEP-UP in this directory...";

// Ends the run with a message when `path` names the same file as `input`.
// Touches nothing and follows no symbolic link.
void refuseInputAsWorkFile(const File& input, const std::string& path);

// The file a run created under a name, from the moment it exists: unless it is
// kept, it is removed again when its owner goes, provided the name still
// names this very file (device and inode).
class CreatedFile {
 public:
  // `fd` is what open(O_CREAT | O_EXCL) just returned for `path`.
  CreatedFile(int fd, std::string path);
  ~CreatedFile();
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  File& file() { return file_; }
  // Whether `path` names this file at the moment.
  bool stillNamed() const;
  void keep() { kept_ = true; }

 private:
  File file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool identified_ = false;
  bool kept_ = false;
};

class WorkFile {
 public:
  // Creates the work file afresh and takes its lock, waiting (with a line on
  // the console) while another run holds the name. Ends the run with
  // "<path> exists: rename or remove it" when something else sits there.
  WorkFile(const File& input, Console& console, std::string path = WORK_FILE_NAME);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  File& file() { return created_->file(); }

  // The archive has been handed to the rename: from now on it stays,
  // whatever happens.
  void commit() { created_->keep(); }
  // Lets the next run have the work file (after the rename).
  void release() { lock_ = File(); }

 private:
  std::string path_;
  // A second descriptor on the locked file, so that the lock outlives the
  // closing of the archive and lasts through the rename. Declared before the
  // created file so that an incomplete archive is removed while the lock
  // still keeps other runs away from the name.
  File lock_;
  std::optional<CreatedFile> created_;
};

}  // namespace zep
