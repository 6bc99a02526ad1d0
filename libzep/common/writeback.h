// SPDX-License-Identifier: MIT
// Starting the disk writes of a file while it is still being written: each
// finished stretch of it is handed to the disk at once, so that the fsync
// that must come before the file may replace another (or its input may go)
// finds little left to do. Starting the writes changes nothing in what the
// file holds, and a failure of them shows up at that fsync, so it is
// ignored here (where the file system cannot start them, the fsync does it
// all). The file sink does this when a run asks for it
// (zep_options_set_writeback).
#pragma once

#include <cstdint>

namespace zep {

class WritebackStarter {
 public:
  // Bytes written between two starts: often enough that the final sync
  // finds little left, seldom enough to add few system calls.
  static constexpr std::int64_t WINDOW_BYTES = 4 * 1024 * 1024;

  // For the file open at `fd`, written from its present position on; -1,
  // or a descriptor without a position (a pipe), starts nothing.
  explicit WritebackStarter(int fd = -1);

  // `bytes` bytes have been written since the starter was made.
  void wrote(std::int64_t bytes);

  // How many starts this starter has asked of the system, and the errno
  // of the first one refused (0: none was). Nothing in the run looks at
  // them, since a refused start costs nothing but time at the sync; they say
  // what became of the starts to whoever made the starter.
  std::int64_t starts() const { return starts_; }
  int firstError() const { return firstError_; }
  // Whether this system has starts to ask for at all.
  static bool systemStartsWrites();

 private:
  int fd_;
  std::int64_t starts_ = 0;
  int firstError_ = 0;
  std::int64_t base_ = 0;     // the file's position when the starter was made
  std::int64_t started_ = 0;  // writeback has been started for the bytes before this
};

}  // namespace zep
