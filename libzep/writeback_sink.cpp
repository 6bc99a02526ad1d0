// Writing through to the file and starting writeback window by window.
#include "libzep/writeback_sink.h"

#include <fcntl.h>

namespace zep {

void WritebackStarter::wrote(std::int64_t bytes) {
  if (fd_ < 0 || bytes - started_ < windowBytes_) return;
  // Only the start of the writes, without waiting for them.
  (void)::sync_file_range(fd_, started_, bytes - started_, SYNC_FILE_RANGE_WRITE);
  started_ = bytes;
}

int WritebackSink::put(const std::uint8_t* data, std::size_t size) { return wrote(file_.writeAll(data, size), size); }

int WritebackSink::putPieces(const BytePiece* pieces, std::size_t count) {
  std::size_t size = 0;
  for (std::size_t k = 0; k < count; ++k) size += pieces[k].size;
  return wrote(file_.writePieces(pieces, count), size);
}

int WritebackSink::wrote(const Result& result, std::size_t size) {
  if (!result) return result.error;
  written_ += static_cast<std::int64_t>(size);
  writeback_.wrote(written_);
  return 0;
}

}  // namespace zep
