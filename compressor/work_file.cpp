// Opening the work file under its lock, and removing an incomplete archive.
#include "compressor/work_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared/console/break_key.h"
#include "shared/console/failure.h"

namespace zep {
namespace {

struct stat statusOf(const File& file) {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) stopWithErrno(errno);
  return status;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void stopAsSameFile() { stopWithError("The file to compress is the work file output.zep itself"); }

void lockExclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) stopWithErrno(errno);
    // A signal woke the wait: a break or termination ends it here.
    checkBreak();
  }
}

}  // namespace

void refuseInputAsWorkFile(const File& input, const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && sameFile(named, statusOf(input))) stopAsSameFile();
}

WorkFile::WorkFile(const File& input, std::string path) : path_(std::move(path)) {
  const struct stat inputStatus = statusOf(input);
  for (;;) {
    checkBreak();
    refuseInputAsWorkFile(input, path_);
    File candidate = File::open(path_, O_RDWR | O_CREAT);
    lockExclusively(candidate.fd());
    // While this run waited, the run before it may have renamed or replaced
    // the file it locked; only a lock on what the name names now counts.
    const struct stat locked = statusOf(candidate);
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0 || !sameFile(named, locked)) continue;
    if (sameFile(locked, inputStatus)) stopAsSameFile();
    if (locked.st_size != 0) {
      // Leftover content: delete it and start again with a fresh file. Others
      // only ever delete it under the lock, so the name is still this file.
      if (::unlink(path_.c_str()) != 0) stopWithErrno(errno);
      continue;
    }
    const int lockFd = ::fcntl(candidate.fd(), F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) stopWithErrno(errno);
    lockFd_ = lockFd;
    device_ = locked.st_dev;
    inode_ = locked.st_ino;
    file_ = std::move(candidate);
    return;
  }
}

void WorkFile::release() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

WorkFile::~WorkFile() {
  if (!committed_ && lockFd_ >= 0) {
    // Still under the lock, so no other run can have put its own file under
    // the name; the check keeps a renamed-away archive of ours safe too.
    struct stat named {};
    if (::stat(path_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }
  file_ = File();
  release();
}

}  // namespace zep
