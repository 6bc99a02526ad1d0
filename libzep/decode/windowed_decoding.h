// SPDX-License-Identifier: MIT
// The decoding pass: the archive's stream taken in a window that moves along
// it (stream_window.h), the codes decoded by the one decode loop
// (decode_loop.h), the restored bytes written in large pieces. It goes on from exactly where the tree reader
// stopped, and stops exactly where one walk down the tree per byte would (the
// tests keep that decoding as their oracle): at an absent branch, or as soon
// as the codes would need a byte past the archive's end.
// An archive of more than a few dozen KiB whose tree lets decoders fall in
// step is decoded in chunks (chunked_decoding.h), on a thread per 2 MiB up
// to MAX_DECODE_THREADS, or as threadsForPass (worker_pool.h) gives them.
#pragma once

#include <cstdint>

#include "format/archive_format.h"
#include "common/bit_stream.h"
#include "common/file.h"
#include "decode/chunked_decoding.h"
#include "common/pass_control.h"
#include "format/stream_end.h"
#include "format/tree_reader.h"

namespace zep {

// Below this many bytes to restore one window decodes them as fast.
inline constexpr std::int32_t CHUNKED_DECODING_MIN_BYTES = 64 * 1024;
// Restored bytes that pay for one more decoding thread: a thread costs about
// what one core decodes of them in the time the threads take to start and
// to hand over their work.
inline constexpr std::int32_t CHUNKED_BYTES_PER_THREAD = 2 * 1024 * 1024;
// Past this many threads the decoding outruns the writing of the restored
// bytes (one thread's job) about twice over: more threads would only wait,
// and waking them costs; measured, eight and fifteen threads restored no
// faster than four or six, and often slower.
inline constexpr int MAX_DECODE_THREADS = 6;

struct DecodeSettings {
  // Threads, the calling one included, whatever the archive's size (at most
  // the usable cores); 0: one per CHUNKED_BYTES_PER_THREAD, as
  // threadsForPass allows.
  int threads = 0;
  // Whether the chunked decoding is taken: for the archives it pays for, or
  // (tests, fuzzing, measurements) always or never. Always goes with a small
  // geometry in tests, so that a small archive spans many chunks and rounds.
  enum class Chunking { BY_SIZE, ALWAYS, NEVER };
  Chunking chunking = Chunking::BY_SIZE;
  ChunkGeometry geometry;
};

// Restores header.originalSize bytes into `restored`. `bits` is the reader
// the tree records were read through, over `source`; the tree must have
// passed the archive checks. The first fault a walk down the tree per byte
// would meet: CUT_OFF, ABSENT_CHILD, or what the input or the output met.
// With `end`, a run that succeeds says there where the codes ended, counted
// from the byte `bits` stood in, and hands back the bytes read past the
// archive.
Result restoreBytes(BitReader& bits, ByteSource& source, const DecodeTree& tree, const ArchiveHeader& header,
                       ByteSink& restored, const PassControl& control, const DecodeSettings& settings = {},
                       StreamEnd* end = nullptr);

}  // namespace zep
