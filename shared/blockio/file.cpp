// File operations with the run's failure path.
#include "shared/blockio/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shared/console/break_key.h"
#include "shared/console/failure.h"

namespace zep {

// Owns one POSIX descriptor, with -1 standing for none. An open, read or write interrupted by a
// signal first runs checkBreak, which throws if a stop is pending, and is otherwise tried again;
// other errors go to stopWithErrno. Reads and writes loop over partial transfers. The destructor
// drops close errors, so call close() to have them reported.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File File::openForReading(const std::string& path) { return open(path, O_RDONLY); }

File File::open(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return File(fd, path);
    if (errno == EINTR) {
      checkBreak();
      continue;
    }
    stopWithErrno(errno);
  }
}

std::int64_t File::length() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) stopWithErrno(errno);
  return status.st_size;
}

void File::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) stopWithErrno(errno);
}

std::size_t File::read(void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd_, bytes + done, size - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) {
        checkBreak();
        continue;
      }
      stopWithErrno(errno);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void File::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    // After 4096 of 10000 bytes are taken, the next call offers the remaining 5904.
    const ssize_t put = ::write(fd_, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) {
        checkBreak();
        continue;
      }
      stopWithErrno(errno);
    }
    if (put == 0) stopWithError("Disk full");
    done += static_cast<std::size_t>(put);
  }
}

void File::close() {
  if (fd_ < 0) return;
  // Cleared before the call, so that neither a second close() nor the destructor closes this
  // number again, when it may already belong to another file.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) stopWithErrno(errno);
}

}  // namespace zep
