// SPDX-License-Identifier: MIT
// File operations, each reporting its errno.
#include "io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>
#include <utility>

namespace zep {

// How often a read that waits for a pipe looks at its cancel flag.
constexpr int CANCEL_LOOK_MILLISECONDS = 50;

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Result File::open(const std::string& path, int flags, File& opened, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) {
      opened = File(fd, path);
      return {};
    }
    // A signal (the break key) is seen by the caller at its next look.
    if (errno != EINTR) return ioFailure(errno);
  }
}

Result File::length(std::int64_t& bytes) const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return ioFailure(errno);
  bytes = status.st_size;
  return {};
}

Result File::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return ioFailure(errno);
  return {};
}

Result File::read(void* buffer, std::size_t size, std::size_t& got, const std::atomic<bool>* cancel) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  got = 0;
  while (got < size) {
    // With a cancel flag, a read never waits for a pipe past a raised flag:
    // the flag may have been raised just before the read began, when no
    // signal is left to interrupt it.
    while (cancel != nullptr) {
      if (cancel->load()) return ioFailure(EINTR);
      pollfd ready{fd_, POLLIN, 0};
      const int seen = ::poll(&ready, 1, CANCEL_LOOK_MILLISECONDS);
      // Interrupted: the flag is looked at again; any other failure is left
      // to the read to report.
      if (seen > 0 || (seen < 0 && errno != EINTR)) break;
    }
    const ssize_t taken = ::read(fd_, bytes + got, size - got);
    if (taken == 0) break;
    if (taken < 0) {
      if (errno == EINTR && (cancel == nullptr || !cancel->load())) continue;
      return ioFailure(errno);
    }
    got += static_cast<std::size_t>(taken);
  }
  return {};
}

Result File::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd_, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return ioFailure(errno);
    }
    if (put == 0) return ioFailure(ENOSPC);
    done += static_cast<std::size_t>(put);
  }
  return {};
}

Result File::writePieces(const BytePiece* pieces, std::size_t count, std::size_t* taken) {
  std::size_t written = 0;
  // The pieces whose every byte is among the first `written`.
  const auto wholeOnes = [&] {
    if (taken == nullptr) return;
    std::size_t bytes = 0;
    for (*taken = 0; *taken < count && bytes + pieces[*taken].size <= written; ++*taken) bytes += pieces[*taken].size;
  };
  std::vector<iovec> vector;
  vector.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (pieces[k].size != 0) vector.push_back(iovec{const_cast<std::uint8_t*>(pieces[k].data), pieces[k].size});
  }
  std::size_t first = 0;
  while (first < vector.size()) {
    const int segments = static_cast<int>(std::min<std::size_t>(vector.size() - first, IOV_MAX));
    const ssize_t put = ::writev(fd_, vector.data() + first, segments);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      wholeOnes();
      return ioFailure(error);
    }
    if (put == 0) {
      wholeOnes();
      return ioFailure(ENOSPC);
    }
    written += static_cast<std::size_t>(put);
    // A short write: on from the first byte not written.
    auto left = static_cast<std::size_t>(put);
    while (first < vector.size() && left >= vector[first].iov_len) left -= vector[first++].iov_len;
    if (left != 0) {
      vector[first].iov_base = static_cast<std::uint8_t*>(vector[first].iov_base) + left;
      vector[first].iov_len -= left;
    }
  }
  if (taken != nullptr) *taken = count;
  return {};
}

Result File::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return ioFailure(errno);
  return {};
}

int FileSink::put(const std::uint8_t* data, std::size_t size) { return wrote(file_.writeAll(data, size), size); }

int FileSink::putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) {
  std::size_t size = 0;
  for (std::size_t k = 0; k < count; ++k) size += pieces[k].size;
  return wrote(file_.writePieces(pieces, count, &taken), size);
}

int FileSink::wrote(const Result& result, std::size_t size) {
  if (!result) return result.error;
  written_ += static_cast<std::int64_t>(size);
  writeback_.wrote(written_);
  return 0;
}

int FileSource::readAt(std::uint8_t* buffer, std::size_t size, std::int64_t offset) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(file_.fd(), buffer + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    // A file that got shorter since its length was taken.
    if (got == 0) return EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace zep
