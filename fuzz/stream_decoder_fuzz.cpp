// SPDX-License-Identifier: MIT
// Any bytes as an archive, fed to the stream decoder in pieces whose size
// the first input byte picks, into room whose size the second picks. The
// decoder restores exactly what the whole restore restores, or ends with the
// same fault; it never takes more of the input than the archive's length,
// and what it took, once done, is that length.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/archive_restore.h"
#include "common/memory_io.h"
#include "zep/zep.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = 1 + data[0] % 97;
  const std::size_t room = 1 + static_cast<std::size_t>(data[1]) * 53;
  const std::span<const std::uint8_t> archive(data + 2, size - 2);

  // The whole restore from a stream, as zep_decompress_fd from a pipe: the
  // length is not known beforehand. Its bytes come one code each, so there
  // are at most eight per archive byte.
  zep::MemorySource source(archive);
  zep::MemorySink whole;
  std::int64_t archiveBytes = 0;
  std::vector<std::uint8_t> after;
  zep::ArchiveReader reader(source);
  zep::Result expected = reader.readHeader();
  if (expected) expected = reader.readCheckedTree();
  if (expected) expected = reader.decodeToEnd(whole, {}, archiveBytes, after);

  zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
  require(decoder != nullptr);
  std::vector<std::uint8_t> restored;
  std::vector<std::uint8_t> out(room);
  zep_in_buffer in{sizeof in, archive.data(), 0, 0};
  int fault = ZEP_OK;
  bool done = false;
  for (;;) {
    zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
    int status = 0;
    fault = zep_stream_decode(decoder, &output, &in, &status);
    restored.insert(restored.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(output.pos));
    require(restored.size() <= 8 * archive.size());
    if (fault != ZEP_OK) break;
    if (status == ZEP_STREAM_DONE) {
      done = true;
      break;
    }
    if (status == ZEP_STREAM_NEEDS_INPUT) {
      require(in.pos == in.size);
      if (in.size == archive.size()) {
        fault = zep_stream_decoder_finish(decoder);
        break;
      }
      in.size = std::min(archive.size(), in.size + piece);
    }
  }
  require(fault == static_cast<int>(expected.fault));
  if (expected) {
    require(restored == whole.bytes);
    zep_archive_info info{};
    info.struct_size = sizeof info;
    require(zep_stream_decoder_info(decoder, &info) == ZEP_OK);
    // Done on the archive's last byte; or the input ended right after the
    // last code, with the completion byte missing, which the whole restore
    // does not count either.
    require(static_cast<std::int64_t>(in.pos) == archiveBytes);
    if (done) {
      require(info.archive_bytes == archiveBytes);
    } else {
      require(in.pos == archive.size());
    }
  }
  zep_stream_decoder_free(decoder);
  return 0;
}
