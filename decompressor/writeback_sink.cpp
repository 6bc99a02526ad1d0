// Writing through to the file and starting writeback as it grows.
#include "decompressor/writeback_sink.h"

namespace zep {

int WritebackSink::put(const std::uint8_t* data, std::size_t size) { return wrote(file_.writeAll(data, size), size); }

int WritebackSink::putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) {
  std::size_t size = 0;
  for (std::size_t k = 0; k < count; ++k) size += pieces[k].size;
  return wrote(file_.writePieces(pieces, count, &taken), size);
}

int WritebackSink::wrote(const Result& result, std::size_t size) {
  if (!result) return result.error;
  written_ += static_cast<std::int64_t>(size);
  writeback_.wrote(written_);
  return 0;
}

}  // namespace zep
