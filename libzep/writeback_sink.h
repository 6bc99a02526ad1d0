// Starting the disk writes of a file while it is still being written: each
// finished stretch of it is handed to the disk at once, so that the fsync
// that must come before the file may replace another finds little left to
// do. Starting the writes changes nothing in what the file holds, and a
// failure of them shows up at that fsync, so it is ignored here (where the
// file system cannot start them, the fsync does it all).
#pragma once

#include <cstdint>

#include "libzep/file.h"

namespace zep {

class WritebackStarter {
 public:
  // For the file open at `fd`, a start every `windowBytes` bytes.
  WritebackStarter(int fd, std::int64_t windowBytes) : fd_(fd), windowBytes_(windowBytes) {}

  // The file now holds `bytes` bytes from its start.
  void wrote(std::int64_t bytes);

 private:
  int fd_;
  std::int64_t windowBytes_;
  std::int64_t started_ = 0;  // writeback has been started for the bytes before this
};

// A file sink that starts writeback window by window.
class WritebackSink final : public ByteSink {
 public:
  // Bytes written between two starts of writeback.
  static constexpr std::int64_t WINDOW_BYTES = 4 * 1024 * 1024;

  explicit WritebackSink(File& file) : file_(file), writeback_(file.fd(), WINDOW_BYTES) {}

 protected:
  int put(const std::uint8_t* data, std::size_t size) override;
  int putPieces(const BytePiece* pieces, std::size_t count) override;

 private:
  int wrote(const Result& result, std::size_t size);

  File& file_;
  WritebackStarter writeback_;
  std::int64_t written_ = 0;
};

}  // namespace zep
