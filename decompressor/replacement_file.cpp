// Creating, completing and removing the replacement of an archive.
#include "decompressor/replacement_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared/console/break_key.h"
#include "shared/console/fault_stop.h"
#include "shared/failure/failure.h"

namespace zep {
namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target, mode_t mode) : target_(target) {
  std::string pattern = directoryOf(target) + REPLACEMENT_PREFIX + "XXXXXX";
  // mkostemp creates with O_CREAT | O_EXCL, so no existing file is ever opened.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) stopWithErrno(errno);
  path_ = pattern;
  file_ = File(fd, path_);
  struct stat status {};
  if (::fchmod(fd, mode & 0777) != 0 || ::fstat(fd, &status) != 0) {
    const int error = errno;
    file_ = File();
    ::unlink(path_.c_str());
    stopWithErrno(error);
  }
  identity_ = FileIdentity{status.st_dev, status.st_ino};
}

ReplacementFile::~ReplacementFile() {
  if (replaced_) return;
  file_ = File();
  // Only the file this run made goes: in a directory others may write to,
  // the name alone proves nothing.
  if (identityOfEntry(path_) == identity_) ::unlink(path_.c_str());
}

void ReplacementFile::replaceTarget() {
  while (::fsync(file_.fd()) != 0) {
    if (errno != EINTR) stopWithErrno(errno);
    checkBreak();
  }
  stopOnFault(file_.close());
  checkBreak();
  // What takes the archive's place must be the file the bytes were written to.
  if (identityOfEntry(path_) != identity_) stopWithErrno(ENOENT);
  if (::rename(path_.c_str(), target_.c_str()) != 0) stopWithErrno(errno);
  replaced_ = true;
}

}  // namespace zep
