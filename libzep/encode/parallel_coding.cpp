// SPDX-License-Identifier: MIT
// Threads for the counting and coding passes: chunks taken from a shared
// counter, results handed on in chunk order by the calling thread.
#include "encode/parallel_coding.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "common/bit_stream.h"
#include "threads/worker_pool.h"

namespace zep {
namespace {

// The one way the passes use threads. Every thread, the calling one
// included, takes the next chunk from a shared counter and does it on its
// own (`Work`); the calling thread hands each done chunk on in chunk order
// (`HandOver`). A chunk is taken only while it lies fewer than `window`
// chunks past the next one to be handed over, so that its results may sit
// in slot chunk % window until then. The calling thread does a chunk of its
// own whenever the next one to hand over is not done yet (within half the
// window), and while it does it pauses every few kilobytes to hand over
// what the helpers finished meanwhile: the hand-overs (the writes) never
// wait for more than a piece of its own work. A helper sleeps only when it
// runs a whole window ahead, and is woken alone when its slot is handed
// over; the calling thread sleeps only when there is nothing left to take.
class ChunkWorkers {
 public:
  // Called by the calling thread between pieces of its own chunk's work:
  // false once the pass is ending, when the rest of the chunk can go undone.
  using Pause = std::function<bool()>;
  // Does `chunk` as thread `thread` (0 the calling one), pausing now and
  // then; returns 0 or an errno.
  using Work = std::function<int(int thread, std::int64_t chunk, const Pause& pause)>;
  // Hands on `count` chunks from `first` on, all done, at most
  // HAND_OVER_CHUNKS of them; a failure ends the pass.
  using HandOver = std::function<Result(std::int64_t first, std::int64_t count)>;
  // The most chunks handed over at once: those done when the calling
  // thread gets to them go together (into one write), up to 1 MiB of input.
  static constexpr std::int64_t HAND_OVER_CHUNKS = (1 << 20) / CHUNK_BYTES;

  ChunkWorkers(int threads, std::int64_t chunks, std::int64_t window, const std::atomic<bool>* cancel, Work work)
      : threads_(std::max(1, threads)),
        chunks_(chunks),
        window_(std::max<std::int64_t>(1, window)),
        cancel_(cancel),
        work_(std::move(work)),
        done_(static_cast<std::size_t>(chunks)),
        slotFreed_(static_cast<std::size_t>(std::min({window_, std::max<std::int64_t>(1, chunks), MAX_WAKEUPS}))) {}

  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // Does and hands over every chunk; the helpers are joined on return. Each
  // helper is one more hand: when the system refuses one, the others share
  // its chunks.
  Result run(const HandOver& handOver) {
    handOver_ = &handOver;
    WorkerPool pool(threads_ - 1);
    pool.run([this](int thread) {
      if (thread != 0) {
        helpWith(thread);
        return;
      }
      handOverAll();
      // Past a failure or the last hand-over nothing more is taken.
      stopping_.store(true);
      wakeAllHelpers();
    });
    handOver_ = nullptr;
    // What a thread's work threw (memory that ran out) goes on from here.
    thrown_.rethrow();
    return failure();
  }

 private:
  void handOverAll() {
    const Pause pause = [this] { return handOverDone(); };
    while (handOverDone() && nextToHand_ < chunks_) {
      const std::int64_t chunk = nextToHand_;
      if (const std::int64_t own = takeWithinWindow(chunk); own >= 0) {
        doChunk(0, own, pause);
        continue;
      }
      awaited_.store(chunk);
      // The cancel flag ends the wait by itself: a stop signal must end the
      // pass even if the wake-up it waits for never came.
      chunkDone_.waitUntil([&] { return done_[static_cast<std::size_t>(chunk)].load() != 0 || stopping_.load(); },
                           cancel_);
    }
  }

  // Hands over every chunk that is done, in order, up to the first that is
  // not; false once the pass is ending (a failure, the cancel flag).
  bool handOverDone() {
    for (;;) {
      if (cancelled()) fail(Result{Fault::CANCELLED, 0});
      if (stopping_.load()) return false;
      const std::int64_t first = nextToHand_;
      std::int64_t count = 0;
      while (count < HAND_OVER_CHUNKS && first + count < chunks_ &&
             done_[static_cast<std::size_t>(first + count)].load() != 0) {
        ++count;
      }
      if (count == 0) return true;
      Result handed;
      if (!thrown_.capture([&] { handed = (*handOver_)(first, count); })) handed = ioFailure(ENOMEM);
      if (!handed) {
        fail(handed);
        return false;
      }
      nextToHand_ = first + count;
      handedUpTo_.store(first + count);
      // Each chunk handed over makes room for the one a window later.
      for (std::int64_t chunk = first; chunk < first + count; ++chunk) slotFreed_[wakeupOf(chunk + window_)].wake();
    }
  }

  // The calling thread takes a chunk only when there is room for it: it is
  // the one that makes room, so it must never wait for any.
  std::int64_t takeWithinWindow(std::int64_t nextToHand) {
    std::int64_t next = next_.load();
    while (next < chunks_ && next < nextToHand + (window_ + 1) / 2) {
      if (next_.compare_exchange_weak(next, next + 1)) return next;
    }
    return -1;
  }

  void helpWith(int thread) {
    for (;;) {
      const std::int64_t chunk = next_.fetch_add(1);
      if (chunk >= chunks_ || stopping_.load()) return;
      slotFreed_[wakeupOf(chunk)].waitUntil(
          [&] { return chunk < handedUpTo_.load() + window_ || stopping_.load(); });
      if (stopping_.load()) return;
      doChunk(thread, chunk, NO_PAUSE);
    }
  }

  void doChunk(int thread, std::int64_t chunk, const Pause& pause) {
    // A raised cancel flag ends the pass; the calling thread reports it.
    if (cancelled()) {
      fail(Result{Fault::CANCELLED, 0});
      return;
    }
    // What the work throws is kept for the calling thread and fails the
    // chunk: no exception may leave a helper, nor leave helpers waiting.
    int error = 0;
    if (!thrown_.capture([&] { error = work_(thread, chunk, pause); })) error = ENOMEM;
    if (error != 0) {
      fail(ioFailure(error));
    } else if (!stopping_.load()) {
      done_[static_cast<std::size_t>(chunk)].store(1);
      // Only the chunk the calling thread waits for is worth its waking.
      if (thread != 0 && awaited_.load() == chunk) chunkDone_.wake();
    }
  }

  // The one place a thread's failure goes: the first one is kept and ends
  // the pass.
  void fail(const Result& result) {
    {
      const std::lock_guard<std::mutex> lock(failureMutex_);
      if (failure_.ok()) failure_ = result;
    }
    stopping_.store(true);
    chunkDone_.wake();
    wakeAllHelpers();
  }

  void wakeAllHelpers() {
    for (Wakeup& slot : slotFreed_) slot.wake();
  }

  std::size_t wakeupOf(std::int64_t chunk) const { return static_cast<std::size_t>(chunk % static_cast<std::int64_t>(slotFreed_.size())); }

  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

  Result failure() {
    if (!stopping_.load()) return {};
    const std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
  }

  inline static const Pause NO_PAUSE = [] { return true; };
  // Helpers waiting for room share this many wake-ups at most (a pass whose
  // window is every chunk has no one waiting for room at all).
  static constexpr std::int64_t MAX_WAKEUPS = 64;

  const int threads_;
  const std::int64_t chunks_;
  const std::int64_t window_;
  const std::atomic<bool>* cancel_;
  Work work_;
  std::vector<std::atomic<std::uint8_t>> done_;
  std::atomic<std::int64_t> next_{0};
  // The calling thread's own: the next chunk to hand over, and how.
  std::int64_t nextToHand_ = 0;
  const HandOver* handOver_ = nullptr;
  std::atomic<std::int64_t> handedUpTo_{0};
  // The chunk the calling thread last slept, or sleeps, for.
  std::atomic<std::int64_t> awaited_{-1};
  std::atomic<bool> stopping_{false};
  Wakeup chunkDone_;
  // A helper that waits for room for its chunk waits on wakeupOf(chunk).
  std::vector<Wakeup> slotFreed_;
  std::mutex failureMutex_;
  Result failure_;
  HelperFailure thrown_;
};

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
  ChunkWorkers workers(threads, chunks, chunks, cancel, [&](int thread, std::int64_t chunk, const ChunkWorkers::Pause& pause) {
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
      ChunkWorkers measuring(threads, chunks_, chunks_, cancel,
                             [&](int thread, std::int64_t chunk, const ChunkWorkers::Pause&) {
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
  int codeChunk(int thread, std::int64_t chunk, const ChunkWorkers::Pause& pause) {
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
    std::array<BytePiece, ChunkWorkers::HAND_OVER_CHUNKS> pieces{};
    std::array<std::uint64_t, ChunkWorkers::HAND_OVER_CHUNKS> bitsBefore{};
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
  ChunkWorkers workers(threads, pass.chunks(), pass.window(), cancel,
                       [&](int thread, std::int64_t chunk, const ChunkWorkers::Pause& pause) {
                         return pass.codeChunk(thread, chunk, pause);
                       });
  const Result coded = workers.run(
      [&](std::int64_t first, std::int64_t count) { return pass.handOver(first, count, onChunkPoints, onChunk); });
  if (!coded) return coded;
  return pass.finish(encoded);
}

}  // namespace zep
