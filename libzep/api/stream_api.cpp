// SPDX-License-Identifier: MIT
// The C calls of the stream decoder and the two-pass encoder: handles over
// StreamDecoder and StreamEncoder, the caller's buffers checked and moved.
#include <memory>
#include <new>

#include "api/run_control.h"
#include "decode/stream_decoder.h"
#include "encode/stream_encoder.h"

using namespace zep;

// The handles behind the opaque types of zep.h. A stream decoder keeps a
// copy of what applies to it from the caller's options, so that those may be
// freed or changed while it lives.
struct zep_stream_decoder {
  // Only the callback, its user pointer and the restored limit are taken. The options' cancel flag
  // is not, so raising it does not reach a stream decoder; the callback's return value does.
  explicit zep_stream_decoder(const zep_options& given)
      : progress(given.progress), user(given.user), decoder(given.restoredLimit) {}
  zep_progress_fn progress;
  void* user;
  StreamDecoder decoder;
  // The figure last told to the callback. Starting at 0, it keeps the callback silent until a
  // first byte has been restored.
  std::int64_t toldRestored = 0;
};

struct zep_encoder {
  std::unique_ptr<StreamEncoder> encoder;
};

namespace {

// A larger struct_size passes, so a caller built with a longer struct is still served; a smaller
// one is refused, because fields would be read or written past its end.
bool sized(std::size_t given, std::size_t declared) { return given >= declared; }

bool goodBuffers(const zep_out_buffer* out, const zep_in_buffer* in) {
  // pos must not exceed size, because the callers subtract them unsigned: size 10 with pos 12
  // would wrap round to an enormous room. A null dst is allowed only with size 0.
  if (out == nullptr || !sized(out->struct_size, sizeof *out) || out->pos > out->size ||
      (out->dst == nullptr && out->size != 0)) {
    return false;
  }
  // A null input is valid here because zep_encode uses it to mark the end of the input;
  // zep_stream_decode refuses it itself.
  if (in == nullptr) return true;
  return sized(in->struct_size, sizeof *in) && in->pos <= in->size && (in->src != nullptr || in->size == 0);
}

}  // namespace

extern "C" {

zep_stream_decoder* zep_stream_decoder_create(const zep_options* options) {
  // Catches everything, since the decoder's own construction may throw as well as new. Null
  // options stand for the defaults.
  try {
    return new zep_stream_decoder(optionsOr(options));
  } catch (...) {
    return nullptr;
  }
}

void zep_stream_decoder_free(zep_stream_decoder* decoder) { delete decoder; }

int zep_stream_decoder_reset(zep_stream_decoder* decoder) {
  if (decoder == nullptr) return ZEP_FAULT_ARGUMENT;
  decoder->decoder.reset();
  // Must go back together with the decoder. Had 500 been told for the last archive, a next one
  // whose first call also restored 500 would not be reported.
  decoder->toldRestored = 0;
  return ZEP_OK;
}

int zep_stream_decode(zep_stream_decoder* decoder, zep_out_buffer* out, zep_in_buffer* in, int* status) {
  if (decoder == nullptr || status == nullptr || in == nullptr || !goodBuffers(out, in)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    StreamDecoder::Status reached = StreamDecoder::Status::NEEDS_INPUT;
    std::size_t taken = 0;
    std::size_t given = 0;
    const Result done = decoder->decoder.decode(static_cast<const std::uint8_t*>(in->src) + in->pos, in->size - in->pos,
                                                taken, static_cast<std::uint8_t*>(out->dst) + out->pos,
                                                out->size - out->pos, given, reached);
    // The positions and the status are written before the result is looked at, so after a fault or
    // a cancel the caller still sees what was consumed and which bytes were given.
    in->pos += taken;
    out->pos += given;
    *status = reached == StreamDecoder::Status::DONE        ? ZEP_STREAM_DONE
              : reached == StreamDecoder::Status::NEEDS_ROOM ? ZEP_STREAM_NEEDS_ROOM
                                                             : ZEP_STREAM_NEEDS_INPUT;
    // The limit is asked about first, so that it is reported under its own code whatever fault the
    // decoder's result carries.
    if (!done) return decoder->decoder.limitExceeded() ? ZEP_FAULT_SIZE_LIMIT : faultCode(done);
    const std::int64_t restored = decoder->decoder.restoredBytes();
    if (decoder->progress != nullptr && restored != decoder->toldRestored) {
      // Recorded before the callback runs, so a callback that throws or asks to stop is not told
      // the same figure again. A call that restores nothing new does not reach it.
      decoder->toldRestored = restored;
      // The caller's loop is where a stream decoding stops: a callback that
      // asks to stop gets CANCELLED back, and the caller calls on no more.
      if (decoder->progress(decoder->user, ZEP_PROGRESS_RESTORED, restored, 0) != 0) return ZEP_FAULT_CANCELLED;
    }
    return ZEP_OK;
  });
}

int zep_stream_decoder_finish(zep_stream_decoder* decoder) {
  if (decoder == nullptr) return ZEP_FAULT_ARGUMENT;
  // Codes left for want of room may still end the archive: it cannot be
  // called cut before they are given, and nothing is failed for it.
  if (decoder->decoder.restoredBytesWait()) return ZEP_FAULT_DST_TOO_SMALL;
  const Result done = decoder->decoder.finish();
  if (!done) return decoder->decoder.limitExceeded() ? ZEP_FAULT_SIZE_LIMIT : faultCode(done);
  return ZEP_OK;
}

int zep_stream_decoder_info(const zep_stream_decoder* decoder, zep_archive_info* info) {
  // The fields exist only once the tree has been read; asking earlier is refused and leaves info
  // untouched.
  if (decoder == nullptr || info == nullptr || !sized(info->struct_size, sizeof *info) ||
      !decoder->decoder.treeRead()) {
    return ZEP_FAULT_ARGUMENT;
  }
  const ArchiveInfo read = decoder->decoder.info();
  info->original_size = read.originalSize;
  info->last_node = read.lastNode;
  info->root_node = read.rootNode;
  info->leaf_count = read.leafCount;
  info->tree_depth = read.treeDepth;
  info->archive_bytes = read.archiveBytes;
  return ZEP_OK;
}

int zep_stream_decoder_end(const zep_stream_decoder* decoder, zep_archive_end* end) {
  if (decoder == nullptr || end == nullptr || !sized(end->struct_size, sizeof *end)) return ZEP_FAULT_ARGUMENT;
  const std::int64_t archiveBytes = decoder->decoder.info().archiveBytes;
  // Zero is taken to mean that the archive's end is not known yet, so an early call is refused
  // before anything is written to end.
  if (archiveBytes == 0) return ZEP_FAULT_ARGUMENT;
  end->input_bytes = archiveBytes;
  end->flags = decoder->decoder.lacksLastByte() ? ZEP_END_LACKS_LAST_BYTE : 0u;
  return ZEP_OK;
}

size_t zep_stream_decoder_in_size(void) { return STREAM_INPUT_BYTES; }
size_t zep_stream_decoder_out_size(void) { return STREAM_ROOM_BYTES; }

void zep_count_bytes(uint64_t counts[256], const void* data, size_t size) {
  // The counts are added to, never cleared, so an input may be counted in pieces: "ab" and then
  // "b" leaves 2 for b. The caller zeroes the table before the first piece.
  if (counts == nullptr || data == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Reading through uint8_t keeps the index within 0 to 255; as a signed char, the byte 0xFF would
  // index at -1.
  for (std::size_t k = 0; k < size; ++k) ++counts[bytes[k]];
}

int zep_encoder_create(const uint64_t counts[256], const zep_options* options, zep_encoder** encoder,
                       int64_t* archive_bytes) {
  (void)options;
  // Checked apart from counts, so that the handle can be set to null before any other failure and
  // the caller never holds an unset pointer.
  if (encoder == nullptr) return ZEP_FAULT_ARGUMENT;
  *encoder = nullptr;
  if (counts == nullptr) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    ByteCounts table{};
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = counts[v];
    // Owned here until release(), so a fault from create or an exception frees the half-made
    // encoder. The archive's length is likewise handed over only on success.
    auto made = std::make_unique<zep_encoder>();
    std::int64_t length = 0;
    if (const Result created = StreamEncoder::create(table, made->encoder, length); !created) {
      return faultCode(created);
    }
    if (archive_bytes != nullptr) *archive_bytes = length;
    *encoder = made.release();
    return ZEP_OK;
  });
}

void zep_encoder_free(zep_encoder* encoder) { delete encoder; }

int zep_encode(zep_encoder* encoder, zep_out_buffer* out, zep_in_buffer* in, int* status) {
  // A null in passes this check and tells the encoder that the input has ended. A buffer with pos
  // equal to size only means that no bytes are at hand yet.
  if (encoder == nullptr || status == nullptr || !goodBuffers(out, in)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    StreamEncoder::Status reached = StreamEncoder::Status::NEEDS_INPUT;
    std::size_t taken = 0;
    std::size_t given = 0;
    const auto* bytes = in != nullptr ? static_cast<const std::uint8_t*>(in->src) + in->pos : nullptr;
    const std::size_t size = in != nullptr ? in->size - in->pos : 0;
    const Result done = encoder->encoder->encode(bytes, size, taken, in == nullptr,
                                                 static_cast<std::uint8_t*>(out->dst) + out->pos, out->size - out->pos,
                                                 given, reached);
    if (in != nullptr) in->pos += taken;
    out->pos += given;
    *status = reached == StreamEncoder::Status::DONE        ? ZEP_STREAM_DONE
              : reached == StreamEncoder::Status::NEEDS_ROOM ? ZEP_STREAM_NEEDS_ROOM
                                                             : ZEP_STREAM_NEEDS_INPUT;
    return faultCode(done);
  });
}

}  // extern "C"
