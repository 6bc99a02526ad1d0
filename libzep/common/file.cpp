// SPDX-License-Identifier: MIT
// File operations, each reporting its errno.
#include "common/file.h"

#include <cerrno>
#include <utility>

#include "common/platform_file.h"

namespace zep {

// How often a read that waits for a pipe looks at its cancel flag.
constexpr int CANCEL_LOOK_MILLISECONDS = 50;

File::~File() {
  if (fd_ >= 0) platform::closeFile(fd_);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::closeFile(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Result File::open(const std::string& path, int flags, File& opened, mode_t mode) {
  for (;;) {
    const int fd = platform::openFile(path.c_str(), flags, mode);
    if (fd >= 0) {
      opened = File(fd, path);
      return {};
    }
    // A signal (the break key) is seen by the caller at its next look.
    if (errno != EINTR) return ioFailure(errno);
  }
}

Result File::length(std::int64_t& bytes) const {
  bool regular = false;
  if (platform::regularFileLength(fd_, regular, bytes) != 0) return ioFailure(errno);
  return {};
}

Result File::rewind() {
  if (platform::rewind(fd_) != 0) return ioFailure(errno);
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
      const int seen = platform::waitReadable(fd_, CANCEL_LOOK_MILLISECONDS);
      // Interrupted: the flag is looked at again; any other failure is left
      // to the read to report.
      if (seen > 0 || (seen < 0 && errno != EINTR)) break;
    }
    const std::int64_t taken = platform::readSome(fd_, bytes + got, size - got);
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
    const std::int64_t put = platform::writeSome(fd_, bytes + done, size - done);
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
  // The first piece not yet written whole, and how much of it was.
  std::size_t first = 0;
  std::size_t skip = 0;
  for (;;) {
    while (first < count && pieces[first].size <= skip) {
      ++first;
      skip = 0;
    }
    if (first == count) break;
    const std::int64_t put = platform::writeGathered(fd_, pieces + first, count - first, skip);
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
    while (first < count && left >= pieces[first].size - skip) {
      left -= pieces[first++].size - skip;
      skip = 0;
    }
    skip += left;
  }
  if (taken != nullptr) *taken = count;
  return {};
}

Result File::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (platform::closeFile(fd) != 0 && errno != EINTR) return ioFailure(errno);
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
    const std::int64_t got =
        platform::readAt(file_.fd(), buffer + done, size - done, offset + static_cast<std::int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    // A file that got shorter since its length was taken.
    if (got == 0) return EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace zep
