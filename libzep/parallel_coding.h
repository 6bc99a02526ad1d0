// The counting and coding passes spread over worker threads, for large
// inputs on machines with several cores. The input is cut into chunks of
// CHUNK_BYTES; workers read and count or encode whole chunks on their own,
// and the calling thread takes the results in file order: it adds the
// counts, or writes each chunk's bytes to the archive. A coding worker counts
// its chunk first, so that it knows from the lengths of the chunks before it
// at which bit of the one stream its codes begin, and codes them in place;
// only the byte two chunks share is joined. The archive is bit for bit the
// one the single-threaded loop writes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "libzep/byte_histogram.h"
#include "libzep/fast_encoder.h"
#include "libzep/file.h"
#include "libzep/pass_control.h"

namespace zep {

// A multiple of PROGRESS_INTERVAL, so that every progress point falls inside
// one chunk at a known offset; small enough that all workers' buffers stay
// within a few MB.
inline constexpr std::int64_t CHUNK_BYTES = 128 * PROGRESS_INTERVAL;
static_assert(CHUNK_BYTES % PROGRESS_INTERVAL == 0, "progress points fall on chunk offsets");

// The most workers the counting and coding passes take unless ZEP_THREADS
// asks for more.
inline constexpr int MAX_CODING_THREADS = 8;

struct ParallelPlan {
  int threads = 1;  // workers; 1 means run on the calling thread
  // Workers for an input of `length` bytes, as threadsForPass gives them
  // (helper_threads.h). The passes do with fewer when threads are refused.
  static ParallelPlan forLength(std::int64_t length, int allowed = 0);
};

// Counts the bytes of input[0..length) into `counts`. `onProgress(bytesCounted)`
// is called on the calling thread after each chunk, with a count that only
// grows and ends at length: every byte below it has been counted. Stops with
// CANCELLED when `cancel` is raised, or with the errno of a failed read.
Result countInParallel(const ByteSource& input, std::int64_t length, const ParallelPlan& plan,
                       const std::atomic<bool>* cancel, const std::function<void(std::int64_t)>& onProgress,
                       ByteCounts& counts);

// What the coding pass read and wrote: the code bits, and the counts of the
// byte values it coded, to be held against those of the counting pass.
struct EncodedInput {
  std::uint64_t codeBits = 0;
  ByteCounts counts{};
};

// Appends the codes of input[0..length) to `container` (which holds the bits
// left over from the tree records) and writes every whole byte to `out`, in
// order. `onChunkPoints` is called once per chunk, in order, with the
// chunk's progress points (every multiple of PROGRESS_INTERVAL input bytes
// in it): their byte counts and the code bits written for the bytes before
// each (directBytes 0; bitsBefore counts code bits only). `onChunk()` after
// each chunk has been written. On return the container holds the last 0..7
// bits. Stops as countInParallel does, and with the errno of a failed write.
Result encodeInParallel(const ByteSource& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                        const ParallelPlan& plan, const std::atomic<bool>* cancel, BitContainer& container,
                        ByteSink& out, const std::function<void(const CodedPoints&)>& onChunkPoints,
                        const std::function<void()>& onChunk, EncodedInput& encoded);

}  // namespace zep
