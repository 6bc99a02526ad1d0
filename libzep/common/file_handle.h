// SPDX-License-Identifier: MIT
// The file handle every layer reads and writes through: a descriptor with
// one owner, whose calls return Results. Named by the stage facade too, so
// this header includes nothing of libzep's but its neighbour results.h.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "results.h"

namespace zep {

// One run of bytes among several that are written in one go.
struct BytePiece {
  const std::uint8_t* data;
  std::size_t size;
};

// A File owns a descriptor and closes it when its owner goes; every call
// reports a failure as a Result with its errno, and a write that writes less
// than asked as ENOSPC.
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // open(2) with the given flags, for a descriptor that programs started
  // later do not inherit and whose bytes are never translated
  // (common/platform_file.h).
  static Result open(const std::string& path, int flags, File& opened, mode_t mode = 0666);

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  Result length(std::int64_t& bytes) const;
  Result rewind();
  // Reads until `size` bytes or the end of the file; `got` is the count.
  // A signal that interrupts the wait for bytes (a pipe) is waited through,
  // unless it raised `cancel`: then the read fails with EINTR at once.
  Result read(void* buffer, std::size_t size, std::size_t& got, const std::atomic<bool>* cancel = nullptr);
  Result writeAll(const void* data, std::size_t size);
  // The pieces one after the other, in as few calls as the system allows: a
  // call per piece costs more, above all for pieces that end inside a page.
  // `taken`, when given, is how many pieces went out whole: all of them, or
  // those before the one a failure cut.
  Result writePieces(const BytePiece* pieces, std::size_t count, std::size_t* taken = nullptr);
  Result close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Where the archive goes, asked once the codes are known, with the archive's
// length to come; nothing to stop with the fault it returns.
using OpenArchiveFile = std::function<Result(std::int64_t archiveBytes, File*& archive)>;

}  // namespace zep
