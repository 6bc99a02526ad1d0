// Starting the disk writes of a file while it is still being written: each
// finished stretch of it is handed to the disk at once, so that the fsync
// that must come before the file may replace another (or its input may go)
// finds little left to do. Starting the writes changes nothing in what the
// file holds, and a failure of them shows up at that fsync, so it is
// ignored here (where the file system cannot start them, the fsync does it
// all).
#pragma once

#include <cstdint>

namespace zep {

class WritebackStarter {
 public:
  // Bytes written between two starts: often enough that the final sync
  // finds little left, seldom enough to add few system calls.
  static constexpr std::int64_t WINDOW_BYTES = 4 * 1024 * 1024;

  // For the file open at `fd`; -1 starts nothing.
  explicit WritebackStarter(int fd = -1) : fd_(fd) {}

  // The file now holds `bytes` bytes from its start.
  void wrote(std::int64_t bytes);

 private:
  int fd_;
  std::int64_t started_ = 0;  // writeback has been started for the bytes before this
};

}  // namespace zep
