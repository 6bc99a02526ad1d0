// SPDX-License-Identifier: MIT
// The programs' one owner of an open descriptor: it closes the descriptor
// when it goes. The programs' files, directories and outputs (shared/files,
// zep/) hold theirs in one. A descriptor below 0 (none, or
// WORKING_DIRECTORY) is held but never closed. On Windows a descriptor is
// the C runtime's, over a HANDLE of the Windows calls.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zep {

// The working directory where a directory descriptor is asked for: the
// system's AT_FDCWD on POSIX (tied there with a static_assert), a number no
// descriptor has on Windows.
inline constexpr int WORKING_DIRECTORY = -100;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; returns close's errno, or 0.
  int close() {
    if (fd_ < 0) return 0;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }
  // Closes what is held and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace zep
