// SPDX-License-Identifier: MIT
// An open file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace zep::cli {

// Owns at most one descriptor, a negative number meaning none; a move leaves -1 in the source, so
// only the new owner closes it.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Without this test, moving an object onto itself would close its descriptor and leave -1.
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
    // Cleared before the call, so the destructor never closes the number again, even after a
    // failure.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

}  // namespace zep::cli
