// Device and inode numbers from fstat and lstat.
#include "shared/files/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "shared/failure/failure.h"

namespace zep {

FileIdentity identityOf(const File& file) {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) stopWithErrno(errno);
  return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileIdentity> identityOfEntry(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace zep
