// SPDX-License-Identifier: MIT
// The counting and coding passes spread over worker threads, for large
// inputs on machines with several cores. The input is cut into chunks of
// CHUNK_BYTES; threads take the next chunk from a shared counter and read
// and count or encode it on their own, the calling thread among them, and
// the calling thread hands the results on in file order: the progress, and
// each chunk's bytes to the archive. The counting pass keeps every chunk's
// counts, so that once the code lengths are known each chunk's first bit in
// the one stream is known before any chunk is coded: a chunk is coded in
// place with no turn to wait for, and only the byte two chunks share is
// joined. The archive is bit for bit the one the single-threaded loop writes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "encode/byte_histogram.h"
#include "encode/packed_codes.h"
#include "common/file.h"
#include "common/pass_control.h"

namespace zep {

// A multiple of PROGRESS_INTERVAL, so that every progress point falls inside
// one chunk at a known offset; small enough that all workers' buffers stay
// within a few MB.
inline constexpr std::int64_t CHUNK_BYTES = 128 * PROGRESS_INTERVAL;
static_assert(CHUNK_BYTES % PROGRESS_INTERVAL == 0, "progress points fall on chunk offsets");

// The most threads (the calling one included) the counting and coding
// passes take unless ZEP_THREADS asks for more.
inline constexpr int MAX_CODING_THREADS = 12;

// The counting pass keeps each chunk's counts for inputs of up to this many
// chunks (1 KiB each); the coding pass of a longer input first measures each
// chunk's length in bits by reading it once more.
inline constexpr std::int64_t MAX_KEPT_CHUNKS = 1024;
static_assert(CHUNK_BYTES <= 0xFFFFFFFF, "a chunk's count of one value fits 32 bits");

// Every chunk's count of each byte value, from the counting pass.
class ChunkCounts {
 public:
  // Clears the table; room for the chunks of an input of `length` bytes when
  // there are few enough of them.
  void prepare(std::int64_t length);
  bool kept() const { return !counts_.empty(); }
  std::int64_t chunks() const { return static_cast<std::int64_t>(counts_.size() / BYTE_VALUES); }
  std::uint32_t* of(std::int64_t chunk) { return counts_.data() + chunk * BYTE_VALUES; }
  const std::uint32_t* of(std::int64_t chunk) const { return counts_.data() + chunk * BYTE_VALUES; }

 private:
  std::vector<std::uint32_t> counts_;
};

struct ParallelPlan {
  int threads = 1;  // threads, the calling one included; 1 means it alone
  // Workers for an input of `length` bytes, as threadsForPass gives them
  // (worker_pool.h). The passes do with fewer when threads are refused.
  static ParallelPlan forLength(std::int64_t length, int allowed = 0);
};

// Counts the bytes of input[0..length) into `counts`. `onProgress(bytesCounted)`
// is called on the calling thread after each chunk, with a count that only
// grows and ends at length: every byte below it has been counted. Stops with
// CANCELLED when `cancel` is raised, or with the errno of a failed read.
// `perChunk`, when given, is prepared for the input and, when it keeps
// counts, filled with every chunk's.
Result countInParallel(const ByteSource& input, std::int64_t length, const ParallelPlan& plan,
                       const std::atomic<bool>* cancel, const std::function<void(std::int64_t)>& onProgress,
                       ByteCounts& counts, ChunkCounts* perChunk = nullptr);

// What the coding pass read and wrote: the code bits, and the weight of the
// bytes it coded (weightOf their counts), to be held against the weight of
// the counting pass's counts.
struct EncodedInput {
  std::uint64_t codeBits = 0;
  std::uint64_t weight = 0;
};

// Appends the codes of input[0..length) to `container` (which holds the bits
// left over from the tree records) and writes every whole byte to `out`, in
// order. `onChunkPoints` is called once per chunk, in order, with the
// chunk's progress points (every multiple of PROGRESS_INTERVAL input bytes
// in it): their byte counts and the code bits written for the bytes before
// each (directBytes 0; bitsBefore counts code bits only). `onChunk()` after
// each chunk has been written. On return the container holds the last 0..7
// bits. `perChunk` holds the counting pass's counts of each chunk when it
// kept them; without them the chunks are measured first. Stops as
// countInParallel does, with the errno of a failed write, and, once every
// chunk is written, with INPUT_CHANGED when a chunk's codes were not as long
// as its counts said.
Result encodeInParallel(const ByteSource& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                        const ParallelPlan& plan, const std::atomic<bool>* cancel, BitContainer& container,
                        ByteSink& out, const std::function<void(const CodedPoints&)>& onChunkPoints,
                        const std::function<void()>& onChunk, EncodedInput& encoded,
                        const ChunkCounts* perChunk = nullptr);

}  // namespace zep
