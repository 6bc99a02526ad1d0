// SPDX-License-Identifier: MIT
// Threads for the counting and coding passes: the chunks' work and
// hand-overs, on the scheduler of ordered chunks (threads/ordered_chunks.h).
#include "encode/parallel_coding.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/bit_stream.h"
#include "threads/ordered_chunks.h"
#include "threads/worker_pool.h"

namespace zep {
namespace {

// The most chunks handed over at once: those done when the calling thread
// gets to them go together (into one write), up to 1 MiB of input.
constexpr std::int64_t HAND_OVER_CHUNKS = (1 << 20) / CHUNK_BYTES;

std::int64_t chunkCount(std::int64_t length) { return (length + CHUNK_BYTES - 1) / CHUNK_BYTES; }

std::size_t chunkSize(std::int64_t length, std::int64_t chunk) {
  return static_cast<std::size_t>(std::min(CHUNK_BYTES, length - chunk * CHUNK_BYTES));
}

// Chunks a coding thread may run ahead of the hand-over, per thread: enough
// that a thread seldom waits for the writes, few enough that the coded
// chunks held stay within a few MB.
constexpr std::int64_t WINDOW_PER_THREAD = 2;

// How much of a chunk the calling thread does between two looks at the
// chunks the helpers finished: tens of microseconds of work.
constexpr std::size_t PAUSE_BYTES = 16 * PROGRESS_INTERVAL;
static_assert(CHUNK_BYTES % PAUSE_BYTES == 0, "pauses fall on progress points");

using InputBuffers = std::vector<std::unique_ptr<std::uint8_t[]>>;

// A chunk's bytes at most: an input shorter than a chunk needs no more than
// itself, and a small file is then read without the allocator having to map
// (and the system to zero) a whole chunk's pages for it.
std::size_t chunkRoom(std::int64_t length) { return static_cast<std::size_t>(std::min(CHUNK_BYTES, length)); }

InputBuffers makeInputBuffers(int threads, std::int64_t length) {
  InputBuffers buffers(static_cast<std::size_t>(threads));
  for (auto& buffer : buffers) buffer.reset(new std::uint8_t[chunkRoom(length)]);
  return buffers;
}

std::uint64_t bitsOf(const ByteCounts& counts, const std::array<std::uint64_t, BYTE_VALUES>& lengths) {
  std::uint64_t bits = 0;
  for (std::size_t v = 0; v < counts.size(); ++v) bits += counts[v] * lengths[v];
  return bits;
}

}  // namespace

void ChunkCounts::prepare(std::int64_t length) {
  counts_.clear();
  const std::int64_t chunks = chunkCount(length);
  if (chunks <= MAX_KEPT_CHUNKS) counts_.resize(static_cast<std::size_t>(chunks * BYTE_VALUES));
}

ParallelPlan ParallelPlan::forLength(std::int64_t length, int allowed) {
  ParallelPlan plan;
  // Starting a thread for both passes costs about as much as doing two or
  // three chunks on the calling thread (measured: 8 workers on a 1 MiB text
  // took as long as none, 2 on 512 KiB as long as none), so each helper gets
  // at least CHUNKS_PER_WORKER chunks, and an input of fewer than two
  // helpers' share is done on the calling thread alone. The calling thread
  // codes beside its helpers (measured on 1 MiB of text: two helpers and it,
  // 4.6 ms; one and it, 5.1 ms).
  constexpr std::int64_t CHUNKS_PER_WORKER = 3;
  const auto byLength =
      static_cast<int>(std::min<std::int64_t>(chunkCount(length) / CHUNKS_PER_WORKER, MAX_CODING_THREADS));
  const int threads = std::min(threadsForPass(allowed, MAX_CODING_THREADS), byLength >= 2 ? byLength + 1 : 1);
  if (threads > 1) plan.threads = threads;
  return plan;
}

Result countInParallel(const ByteSource& input, std::int64_t length, const ParallelPlan& plan,
                       const std::atomic<bool>* cancel, const std::function<void(std::int64_t)>& onProgress,
                       ByteCounts& counts, ChunkCounts* perChunk) {
  const int threads = std::max(1, plan.threads);
  const std::int64_t chunks = chunkCount(length);
  if (perChunk != nullptr) perChunk->prepare(length);
  ChunkCounts* const kept = perChunk != nullptr && perChunk->kept() ? perChunk : nullptr;
  const InputBuffers buffers = makeInputBuffers(threads, length);
  // Each thread sums up every chunk it did; the order does not matter.
  std::vector<ByteHistogram> totals(static_cast<std::size_t>(threads));
  OrderedChunks workers(threads, chunks, chunks, HAND_OVER_CHUNKS, cancel, [&](int thread, std::int64_t chunk, const OrderedChunks::Pause& pause) {
    std::uint8_t* buffer = buffers[static_cast<std::size_t>(thread)].get();
    const std::size_t size = chunkSize(length, chunk);
    if (const int error = input.readAt(buffer, size, chunk * CHUNK_BYTES)) return error;
    ByteHistogram chunkHistogram;
    ByteHistogram& histogram = kept == nullptr ? totals[static_cast<std::size_t>(thread)] : chunkHistogram;
    for (std::size_t at = 0; at < size; at += PAUSE_BYTES) {
      histogram.add(buffer + at, std::min(PAUSE_BYTES, size - at));
      if (!pause()) return 0;
    }
    if (kept == nullptr) return 0;
    ByteCounts chunkCounts{};
    histogram.addTo(chunkCounts);
    std::uint32_t* row = kept->of(chunk);
    ByteCounts& total = totals[static_cast<std::size_t>(thread)].tables[0];
    for (std::size_t v = 0; v < chunkCounts.size(); ++v) {
      row[v] = static_cast<std::uint32_t>(chunkCounts[v]);
      total[v] += chunkCounts[v];
    }
    return 0;
  });
  const Result done = workers.run([&](std::int64_t first, std::int64_t count) {
    for (std::int64_t chunk = first; chunk < first + count; ++chunk) onProgress(std::min(length, (chunk + 1) * CHUNK_BYTES));
    return Result{};
  });
  if (!done) return done;
  counts = {};
  for (const ByteHistogram& total : totals) total.addTo(counts);
  return {};
}

namespace {

// The coding pass, step by step: the buffers of its threads, where each
// chunk's codes begin, a chunk coded in place, and the hand-over that joins
// the byte two chunks share and writes consecutive chunks in one go.
class CodingPass {
 public:
  CodingPass(const ByteSource& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
             BitContainer& container, ByteSink& out)
      : input_(input), length_(length), chunks_(chunkCount(length)), codes_(codes), maxLength_(maxLength),
        container_(container), out_(out), firstBit_(container.count) {
    for (std::size_t v = 0; v < lengths_.size(); ++v) lengths_[v] = static_cast<std::uint64_t>(packedLength(codes[v]));
  }

  // Every thread's input buffer, the coded chunks held between their coding
  // and their hand-over (a window of them), every thread's counts. Too
  // little memory for every thread's buffers: the calling thread's alone
  // will do; without room even for those the run ends. Returns the
  // threads there are buffers for.
  int allocate(int threads) {
    try {
      allocateFor(threads);
    } catch (const std::bad_alloc&) {
      threads = 1;
      allocateFor(threads);
    }
    return threads;
  }

  // Where each chunk's codes begin, counted from the stream's first code
  // bit: the lengths of the chunks before it, from their counts, kept by
  // the counting pass or, without them, measured by reading every chunk.
  Result placeChunks(int threads, const std::atomic<bool>* cancel, const ChunkCounts* perChunk) {
    startBits_.assign(static_cast<std::size_t>(chunks_) + 1, 0);
    if (perChunk != nullptr && perChunk->kept() && perChunk->chunks() == chunks_) {
      for (std::int64_t chunk = 0; chunk < chunks_; ++chunk) {
        const std::uint32_t* row = perChunk->of(chunk);
        std::uint64_t bits = 0;
        for (std::size_t v = 0; v < lengths_.size(); ++v) bits += row[v] * lengths_[v];
        startBits_[static_cast<std::size_t>(chunk) + 1] = bits;
      }
    } else {
      OrderedChunks measuring(threads, chunks_, chunks_, HAND_OVER_CHUNKS, cancel,
                             [&](int thread, std::int64_t chunk, const OrderedChunks::Pause&) {
                               return measureChunk(thread, chunk);
                             });
      if (const Result measured = measuring.run([](std::int64_t, std::int64_t) { return Result{}; }); !measured) {
        return measured;
      }
    }
    for (std::size_t chunk = 1; chunk < startBits_.size(); ++chunk) startBits_[chunk] += startBits_[chunk - 1];
    return {};
  }

  // Codes `chunk` into its slot as thread `thread`, its first bit where the
  // chunks before leave it; the bits before the chunk's in its first byte
  // stay zero here.
  int codeChunk(int thread, std::int64_t chunk, const OrderedChunks::Pause& pause) {
    std::uint8_t* buffer = buffers_[static_cast<std::size_t>(thread)].get();
    CodedChunk& slot = slotOf(chunk);
    const std::size_t size = chunkSize(length_, chunk);
    if (const int error = input_.readAt(buffer, size, chunk * CHUNK_BYTES)) return error;
    const auto chunkIndex = static_cast<std::size_t>(chunk);
    slot.shared = static_cast<unsigned>((firstBit_ + startBits_[chunkIndex]) % 8);
    BitContainer local{0, slot.shared};
    std::size_t written = 0;
    std::size_t point = 0;
    constexpr auto INTERVAL = static_cast<std::size_t>(PROGRESS_INTERVAL);
    for (std::size_t at = 0; at < size; at += INTERVAL) {
      const std::size_t piece = std::min(INTERVAL, size - at);
      // What the coding reads is weighed, for the check against the counting pass.
      written += encodeAndWeigh(buffer + at, piece, codes_, maxLength_, local, slot.bytes.get() + written,
                                weights_[static_cast<std::size_t>(thread)].sum);
      if (piece == INTERVAL) slot.pointBits[point++] = written * 8 + local.count - slot.shared;
      if ((at + INTERVAL) % PAUSE_BYTES == 0 && !pause()) return 0;
    }
    slot.bitCount = written * 8 + local.count - slot.shared;
    storeBigEndian(slot.bytes.get() + written, local.bits);
    // Codes other than the bits the counts gave: the input changed after it
    // was counted.
    if (slot.bitCount != startBits_[chunkIndex + 1] - startBits_[chunkIndex]) lengthMissed_.store(true);
    return 0;
  }

  // Hands `count` coded chunks from `first` on to the archive in one write.
  // Each one's progress points are told before its bytes would be written
  // alone, and a failed write stops the pass after the points of the chunk
  // it cut: what the observer hears is what a write per chunk gives.
  Result handOver(std::int64_t first, std::int64_t count, const std::function<void(const CodedPoints&)>& onChunkPoints,
                  const std::function<void()>& onChunk) {
    std::array<BytePiece, HAND_OVER_CHUNKS> pieces{};
    std::array<std::uint64_t, HAND_OVER_CHUNKS> bitsBefore{};
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t k = 0; k < n; ++k) {
      bitsBefore[k] = codeBitsBefore_;
      pieces[k] = joinToTheChunksBefore(slotOf(first + static_cast<std::int64_t>(k)));
    }
    std::size_t taken = 0;
    out_.writePieces(pieces.data(), n, &taken);
    for (std::size_t k = 0; k < n && k <= taken; ++k) {
      const std::int64_t chunk = first + static_cast<std::int64_t>(k);
      onChunkPoints(CodedPoints{chunk * CHUNK_BYTES + PROGRESS_INTERVAL, 0, bitsBefore[k], slotOf(chunk).pointBits.data(),
                                chunkSize(length_, chunk) / PROGRESS_INTERVAL});
      if (k < taken) onChunk();
    }
    if (out_.error() != 0) return ioFailure(out_.error());
    return {};
  }

  std::int64_t chunks() const { return chunks_; }
  std::int64_t window() const { return static_cast<std::int64_t>(slots_.size()); }

  // What was coded: the weight of its bytes, the code bits; INPUT_CHANGED
  // when a chunk's codes were not as long as its counts said.
  Result finish(EncodedInput& encoded) const {
    encoded.weight = 0;
    for (const ThreadWeight& weight : weights_) encoded.weight += weight.sum;
    encoded.codeBits = codeBitsBefore_;
    if (lengthMissed_.load()) return Result{Fault::INPUT_CHANGED, 0};
    return {};
  }

 private:
  static constexpr std::size_t POINTS = CHUNK_BYTES / PROGRESS_INTERVAL;
  // One chunk's codes, from its coding to its hand-over.
  struct CodedChunk {
    // Default-initialised, so that only the pages a chunk's codes reach are
    // ever touched.
    std::unique_ptr<std::uint8_t[]> bytes;
    // The bits of its first byte that belong to the chunks before it.
    unsigned shared = 0;
    std::uint64_t bitCount = 0;
    // The chunk's code bits up to each multiple of PROGRESS_INTERVAL of its bytes.
    std::array<std::uint64_t, POINTS> pointBits{};
  };

  void allocateFor(int threads) {
    const std::size_t encodedRoom = chunkRoom(length_) * static_cast<std::size_t>(maxLength_) / 8 + 2 * ENCODE_SLACK;
    buffers_ = makeInputBuffers(threads, length_);
    slots_ = std::vector<CodedChunk>(static_cast<std::size_t>(std::min<std::int64_t>(chunks_, WINDOW_PER_THREAD * threads)));
    for (CodedChunk& slot : slots_) slot.bytes.reset(new std::uint8_t[encodedRoom]);
    weights_ = std::vector<ThreadWeight>(static_cast<std::size_t>(threads));
  }

  int measureChunk(int thread, std::int64_t chunk) {
    std::uint8_t* buffer = buffers_[static_cast<std::size_t>(thread)].get();
    const std::size_t size = chunkSize(length_, chunk);
    if (const int error = input_.readAt(buffer, size, chunk * CHUNK_BYTES)) return error;
    ByteHistogram histogram;
    histogram.add(buffer, size);
    ByteCounts chunkCounts{};
    histogram.addTo(chunkCounts);
    startBits_[static_cast<std::size_t>(chunk) + 1] = bitsOf(chunkCounts, lengths_);
    return 0;
  }

  CodedChunk& slotOf(std::int64_t chunk) { return slots_[static_cast<std::size_t>(chunk % window())]; }

  // The chunk's whole bytes, its first one completed with the pending bits
  // of the chunks before; its own last bits become the pending ones. Counted
  // from the chunk's own first bit, so that a chunk placed amiss (a changed
  // input) still leaves the container consistent.
  BytePiece joinToTheChunksBefore(CodedChunk& slot) {
    std::uint8_t* bytes = slot.bytes.get();
    bytes[0] = static_cast<std::uint8_t>(bytes[0] | (container_.bits >> 56));
    const std::uint64_t total = slot.shared + slot.bitCount;
    const auto whole = static_cast<std::size_t>(total / 8);
    container_.count = static_cast<unsigned>(total % 8);
    container_.bits = container_.count == 0 ? 0 : std::uint64_t{bytes[whole]} << 56;
    codeBitsBefore_ += slot.bitCount;
    return BytePiece{bytes, whole};
  }

  const ByteSource& input_;
  const std::int64_t length_;
  const std::int64_t chunks_;
  const PackedCodeTable& codes_;
  const int maxLength_;
  BitContainer& container_;
  ByteSink& out_;
  const unsigned firstBit_;
  std::array<std::uint64_t, BYTE_VALUES> lengths_{};
  std::vector<std::uint64_t> startBits_;
  InputBuffers buffers_;
  std::vector<CodedChunk> slots_;
  // Each thread's sum on a cache line of its own: the threads add to them
  // after every piece.
  struct alignas(64) ThreadWeight {
    std::uint64_t sum = 0;
  };
  std::vector<ThreadWeight> weights_;
  std::atomic<bool> lengthMissed_{false};
  std::uint64_t codeBitsBefore_ = 0;
};

}  // namespace

Result encodeInParallel(const ByteSource& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                        const ParallelPlan& plan, const std::atomic<bool>* cancel, BitContainer& container,
                        ByteSink& out, const std::function<void(const CodedPoints&)>& onChunkPoints,
                        const std::function<void()>& onChunk, EncodedInput& encoded, const ChunkCounts* perChunk) {
  CodingPass pass(input, length, codes, maxLength, container, out);
  const int threads = pass.allocate(std::max(1, plan.threads));
  if (const Result placed = pass.placeChunks(threads, cancel, perChunk); !placed) return placed;
  OrderedChunks workers(threads, pass.chunks(), pass.window(), HAND_OVER_CHUNKS, cancel,
                       [&](int thread, std::int64_t chunk, const OrderedChunks::Pause& pause) {
                         return pass.codeChunk(thread, chunk, pause);
                       });
  const Result coded = workers.run(
      [&](std::int64_t first, std::int64_t count) { return pass.handOver(first, count, onChunkPoints, onChunk); });
  if (!coded) return coded;
  return pass.finish(encoded);
}

}  // namespace zep
