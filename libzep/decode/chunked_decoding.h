// SPDX-License-Identifier: MIT
// The one bit stream of an archive decoded in chunks, on several threads or
// two chunks side by side on one, with exactly the bytes and the faults of
// decoding it from front to back.
//
// The stream is cut into chunks of equal bit length, each starting on the
// residue of the first code's bit modulo the tree's code length step. Every
// chunk but the first is decoded from its first bit as if a code started
// there, noting where its codes start over its first bits; it runs to the
// first code boundary at or past its end. The chunks are then joined in order
// on the calling thread: from the true boundary where the chunk before ended,
// true codes are decoded one by one until one ends where the chunk also
// starts a code (from there on the chunk's codes are the true ones, so its
// output joins after that code's count). A chunk whose decoder never falls in
// step within its noted bits is decoded again from the true boundary (the
// join is decode/chunk_join.h's). The stream is read in rounds of chunks, so
// that at most three rounds of stream bytes and four of restored bytes are in
// memory: while one is joined, the two after it are decoded, and restored
// bytes wait in the places of a round's chunks until they are written (one
// round more, so that the write of the oldest never holds back the decoding).
//
// Every fault is found by a decoder that is in step with the true codes, on
// the code where decoding from the front would find it: a code that needs a
// bit past the end of the real bytes, or one that leads to a missing branch.
#pragma once

#include <cstdint>

#include "decode/decode_loop.h"
#include "decode/sync_analysis.h"
#include "common/file.h"
#include "common/pass_control.h"
#include "format/stream_end.h"

namespace zep {

// How the stream is cut. Each chunk gets room for chunkCodes restored bytes
// and as many stream bits as can never decode to more; chunksPerRound chunks
// make a round.
struct ChunkGeometry {
  std::uint32_t chunkCodes = 64 * 1024;
  int chunksPerRound = 12;
};

struct StreamDecodeJob {
  // The stream's bytes, from the byte that holds the first code bit on.
  ByteSource* stream = nullptr;
  // The first code bit within the first byte (0 is its top bit); 8 when the
  // codes start with the next byte.
  unsigned firstCodeBit = 0;
  const DecodeTable* table = nullptr;
  DecodeTreeView tree{};
  // The tree's analysis. The tree must have passed the archive checks and
  // have no code longer than MAX_CODE_BITS; that its decoders can fall in
  // step matters only for speed (with one whose decoders never do, every
  // chunk is decoded twice).
  SyncAnalysis shape;
  // How many codes to decode (the header's originalSize), at least 1.
  std::int64_t codes = 0;
  // Threads to decode on, the calling one included; at least 1.
  int threads = 1;
  ChunkGeometry geometry;
  // When set, a run that succeeds says there where its codes ended and
  // hands back the stream bytes it read past the archive.
  StreamEnd* end = nullptr;
};

struct ChunkedDecoding {
  // Fault::NONE, or the first fault: CUT_OFF or ABSENT_CHILD where decoding
  // from the front meets it, IO (a failed read or write), CANCELLED.
  Result result;
  // How the chunks after the first were joined: in step with the true codes
  // within their noted bits, or decoded again from the true boundary.
  std::int64_t joinedInStep = 0;
  std::int64_t decodedAgain = 0;
};

// Decodes job.codes bytes into `restored`, or stops on the first fault: then
// exactly the bytes before the faulty code have been handed to the sink and
// reported. control.restored() hears the count of restored bytes handed to
// the sink after every round, on the calling thread; the cancel flag is
// looked at there too.
ChunkedDecoding decodeStreamInChunks(const StreamDecodeJob& job, ByteSink& restored, const PassControl& control);

}  // namespace zep
