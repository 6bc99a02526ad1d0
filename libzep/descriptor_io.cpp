// Reading and writing the caller's descriptors.
#include "libzep/descriptor_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zep {

std::size_t DescriptorSource::readSome(std::uint8_t* buffer, std::size_t size) {
  context_.checkCancel();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd_, buffer + done, size - done);
    if (got == 0) break;
    if (got < 0) {
      // A signal woke a read that waited for a pipe: the cancel flag says
      // whether it was one that stops the run.
      if (errno == EINTR) {
        context_.checkCancel();
        continue;
      }
      context_.failWithErrno(errno);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void DescriptorSource::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) context_.failWithErrno(errno);
}

void DescriptorSink::writeAll(const std::uint8_t* data, std::size_t size) {
  context_.checkCancel();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd_, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) {
        context_.checkCancel();
        continue;
      }
      context_.failWithErrno(errno);
    }
    if (put == 0) context_.failWithErrno(ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

std::int64_t bytesAhead(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0 || position > status.st_size) return 0;
  return status.st_size - position;
}

}  // namespace zep
