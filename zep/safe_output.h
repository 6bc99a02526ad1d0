// An output that appears whole or not at all. The bytes go to a temporary
// file created exclusively (never an existing file, never through a link)
// beside the output's name, readable by its owner only; once they are
// complete they get their permission bits and times, are synced, and the
// file is renamed to the name, without replacing whatever is there unless
// asked to. An output that is not placed is removed, if its name still
// holds the very file this run created.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "zep/descriptor.h"

namespace zep::cli {

// What the output takes over from its input.
struct OutputLikeness {
  mode_t permissions = 0600;
  std::optional<gid_t> group;     // the input's group, when there is an input
  std::optional<timespec> accessed;
  std::optional<timespec> modified;
};

class SafeOutput {
 public:
  SafeOutput() = default;
  ~SafeOutput();
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // Opens the directory `target` lies in. Returns 0 or an errno.
  int openDirectory(const std::string& target);
  // Whether anything (a link too) sits at the target's name now.
  bool targetExists() const;
  // Whether the target's name is the file `status` describes.
  bool targetIs(const struct stat& status) const;
  // Creates the temporary file. Returns 0 or an errno.
  int create();
  int fd() const { return file_.get(); }

  // The first `bytes` of the output are written (or about to be): their
  // way to the disk starts now, without waiting, so that the sync at the
  // end has little left to do.
  void startWriteback(std::int64_t bytes);

  // The bytes are all written: permissions, group and times, then, with
  // `sync`, fsync. Returns 0 or an errno.
  int complete(const OutputLikeness& likeness, bool sync);

  enum class Placement { PLACED, TARGET_EXISTS, FAILED };
  // Renames the file to the target; an existing target is replaced only
  // with `replace`. With `syncName` the new name is synced to the disk as
  // well (before an input is removed for it). With FAILED, `error` holds
  // the errno.
  Placement place(bool replace, bool syncName, int& error);

 private:
  void removeTemporary();

  Descriptor directory_;
  std::string target_;      // the last component
  std::string temporary_;   // the last component, once created
  Descriptor file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::int64_t writebackStarted_ = 0;
  bool placed_ = false;
};

// The prefix of the temporary files; six random letters and digits follow.
inline constexpr const char* TEMPORARY_PREFIX = "zep-";

}  // namespace zep::cli
