// The work file "output.zep" that an archive is written under until it is
// complete and renamed. Three things are guarded here:
// - the file to compress is never the work file itself (it would be deleted
//   and rewritten under the run's feet);
// - a run that ends early leaves no incomplete archive behind: the guard
//   removes the work file on the way out unless the archive was committed;
// - two runs in one directory take turns: the work file is held under an
//   exclusive advisory lock from its opening until after the rename.
#pragma once

#include <sys/types.h>

#include <string>

#include "shared/blockio/file.h"

namespace zep {

inline constexpr const char* WORK_FILE_NAME = "output.zep";

// Ends the run with a message when `path` names the same file as `input`.
// Touches nothing.
void refuseInputAsWorkFile(const File& input, const std::string& path);

class WorkFile {
 public:
  // Waits for the lock, then hands out the work file empty: an existing empty
  // one is reused, one with content is deleted and made anew.
  WorkFile(const File& input, std::string path = WORK_FILE_NAME);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  File& file() { return file_; }
  const std::string& path() const { return path_; }

  // The archive is complete: from now on it stays, whatever happens.
  void commit() { committed_ = true; }
  // Lets the next run have the work file (after the rename).
  void release();

 private:
  std::string path_;
  File file_;
  // A second descriptor on the locked file, so that the lock outlives the
  // closing of the archive and lasts through the rename.
  int lockFd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool committed_ = false;
};

}  // namespace zep
