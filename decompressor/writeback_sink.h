// The restored file's sink: bytes written through to the file, and writeback
// started window by window (shared/files/writeback.h), so that the sync
// before the archive is replaced has little left to do.
#pragma once

#include <cstdint>

#include "libzep/file.h"
#include "shared/files/writeback.h"

namespace zep {

class WritebackSink final : public ByteSink {
 public:
  explicit WritebackSink(File& file) : file_(file), writeback_(file.fd()) {}

 protected:
  int put(const std::uint8_t* data, std::size_t size) override;
  int putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) override;

 private:
  int wrote(const Result& result, std::size_t size);

  File& file_;
  WritebackStarter writeback_;
  std::int64_t written_ = 0;
};

}  // namespace zep
