// Worker threads for the counting and coding passes, and the in-order merge
// of their results.
#include "libzep/parallel_coding.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "libzep/bit_words.h"
#include "libzep/helper_threads.h"

namespace zep {
namespace {

// The one way the passes use threads. Worker w does the chunks w, w+T,
// w+2T, ... and puts each result in its own slot w (chunk modulo T), which
// the calling thread empties in chunk order. One slot per worker: a second
// one, so that a worker could go on a chunk ahead, gave no measurable speed
// and made the memory grow with the input. Each slot has its own lock and
// signal, so a hand-over wakes only the one thread that waits for it.
class ChunkWorkers {
 public:
  // Does one chunk in one slot, counting its bytes into `counts`; returns an
  // errno or 0.
  using Work = std::function<int(int slot, std::int64_t chunk, ByteHistogram& counts)>;

  // Worker w's share needs all of them, so when the system refuses one, those
  // already started are stopped and the calling thread does every chunk.
  ChunkWorkers(int threads, std::int64_t chunks, const std::atomic<bool>* cancel, Work work)
      : chunks_(chunks), cancel_(cancel), work_(std::move(work)), slots_(static_cast<std::size_t>(slotCount(threads))) {
    if (threads <= 1) return;
    threads_ = std::vector<HelperThread>(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; ++w) {
      if (!threads_[static_cast<std::size_t>(w)].start([this, w, threads] { run(w, threads); })) {
        // What the workers that were stopped again counted is void.
        stopWorkers();
        for (Slot& slot : slots_) slot.counts = {};
        return;
      }
    }
  }

  ~ChunkWorkers() { stopWorkers(); }

  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  static int slotCount(int threads) { return threads > 1 ? threads : 1; }

  // The workers are stopped: the bytes of every chunk done, counted.
  ByteCounts finishCounts() {
    stopWorkers();
    ByteCounts total{};
    for (const Slot& slot : slots_) slot.counts.addTo(total);
    return total;
  }

  // Waits for `chunk`'s result and puts the slot that holds it in `slotIndex`;
  // CANCELLED when the cancel flag was raised, or the worker's failure.
  Result waitFor(std::int64_t chunk, int& slotIndex) {
    slotIndex = 0;
    int error = 0;
    if (threads_.empty()) {
      if (cancelled()) return CANCELLED;
      error = work_(0, chunk, slots_[0].counts);
    } else {
      slotIndex = static_cast<int>(chunk % static_cast<std::int64_t>(slots_.size()));
      Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
      std::unique_lock<std::mutex> lock(slot.mutex);
      slot.changed.wait(lock, [&] { return slot.readyChunk == chunk; });
      error = slot.error;
    }
    if (cancelled()) return CANCELLED;
    if (error != 0) return Result{Fault::IO, error};
    return {};
  }

  void release(int slotIndex) {
    if (threads_.empty()) return;
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      slot.readyChunk = -1;
    }
    slot.changed.notify_all();
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t readyChunk = -1;
    int error = 0;
    ByteHistogram counts;
    bool stopping = false;
  };

  void stopWorkers() {
    for (Slot& slot : slots_) {
      {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.stopping = true;
      }
      slot.changed.notify_all();
    }
    threads_.clear();
  }

  void run(int worker, int threads) {
    for (std::int64_t chunk = worker; chunk < chunks_; chunk += threads) {
      const int slotIndex = static_cast<int>(chunk % static_cast<std::int64_t>(slots_.size()));
      Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
      {
        std::unique_lock<std::mutex> lock(slot.mutex);
        slot.changed.wait(lock, [&] { return slot.stopping || slot.readyChunk == -1; });
        if (slot.stopping) return;
      }
      // A raised cancel flag stops the work; the calling thread reports it.
      const int error = cancelled() ? EINTR : work_(slotIndex, chunk, slot.counts);
      {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.error = error;
        slot.readyChunk = chunk;
      }
      slot.changed.notify_all();
      if (error != 0) return;
    }
  }

  static constexpr Result CANCELLED{Fault::CANCELLED, 0};

  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

  std::int64_t chunks_;
  const std::atomic<bool>* cancel_;
  Work work_;
  std::vector<Slot> slots_;
  std::vector<HelperThread> threads_;
};

std::int64_t chunkCount(std::int64_t length) { return (length + CHUNK_BYTES - 1) / CHUNK_BYTES; }

std::size_t chunkSize(std::int64_t length, std::int64_t chunk) {
  return static_cast<std::size_t>(std::min(CHUNK_BYTES, length - chunk * CHUNK_BYTES));
}

// Appends one chunk's bits behind the pending ones and hands the whole bytes
// to the sink; the buffer holds one chunk's bytes at the most. (A writer
// thread of its own, taking turns over two buffers, was tried: the hand-over
// cost more than the write it hid.)
class Staging {
 public:
  Staging(ByteSink& sink, std::size_t chunkRoom) : sink_(sink), bytes_(new std::uint8_t[chunkRoom + 16]) {}

  // `bytes` holds `bitCount` bits, then zero bits up to the next multiple of
  // 64 at least. Each word of it goes out shifted behind the pending bits.
  void appendChunk(BitContainer& container, const std::uint8_t* bytes, std::uint64_t bitCount) {
    const unsigned shift = container.count;
    std::uint64_t carry = container.bits;
    const std::uint64_t words = (bitCount + 63) / 64;
    std::uint8_t* out = bytes_.get();
    for (std::uint64_t i = 0; i < words; ++i) {
      const std::uint64_t word = loadBigEndian(bytes + 8 * i);
      storeBigEndian(out + 8 * i, carry | (word >> shift));
      carry = shift == 0 ? 0 : word << (64 - shift);
    }
    storeBigEndian(out + 8 * words, carry);
    const std::uint64_t total = shift + bitCount;
    const std::size_t whole = static_cast<std::size_t>(total / 8);
    container.count = static_cast<unsigned>(total % 8);
    container.bits = container.count == 0 ? 0 : std::uint64_t{out[whole]} << 56;
    if (whole != 0) sink_.writeAll(out, whole);
  }

 private:
  ByteSink& sink_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace

ParallelPlan ParallelPlan::forLength(std::int64_t length, int allowed) {
  ParallelPlan plan;
  // Below a few chunks the threads cost more than they give.
  if (length < 4 * CHUNK_BYTES) return plan;
  const int threads = threadsForPass(allowed, MAX_CODING_THREADS);
  if (threads > 1) plan.threads = threads;
  return plan;
}

Result countInParallel(const ByteSource& input, std::int64_t length, const ParallelPlan& plan,
                       const std::atomic<bool>* cancel, const std::function<void(std::int64_t)>& onProgress,
                       ByteCounts& counts) {
  const int threads = std::max(1, plan.threads);
  const std::int64_t chunks = chunkCount(length);
  // The counts need no order: each slot sums up every chunk its worker did,
  // and the calling thread only follows the chunks as they are done.
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers(static_cast<std::size_t>(ChunkWorkers::slotCount(threads)));
  for (auto& buffer : buffers) buffer.reset(new std::uint8_t[CHUNK_BYTES]);
  ChunkWorkers workers(threads, chunks, cancel, [&](int slot, std::int64_t chunk, ByteHistogram& slotCounts) {
    std::uint8_t* buffer = buffers[static_cast<std::size_t>(slot)].get();
    const std::size_t size = chunkSize(length, chunk);
    if (const int error = input.readAt(buffer, size, chunk * CHUNK_BYTES)) return error;
    slotCounts.add(buffer, size);
    return 0;
  });
  for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
    int slot = 0;
    if (const Result done = workers.waitFor(chunk, slot); !done) return done;
    workers.release(slot);
    onProgress(std::min(length, (chunk + 1) * CHUNK_BYTES));
  }
  counts = workers.finishCounts();
  return {};
}

Result encodeInParallel(const ByteSource& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                        const ParallelPlan& plan, const std::atomic<bool>* cancel, BitContainer& container,
                        ByteSink& out, const std::function<void(std::int64_t, std::uint64_t)>& onProgressPoint,
                        const std::function<void()>& onChunk, EncodedInput& encoded) {
  int threads = std::max(1, plan.threads);
  const std::int64_t chunks = chunkCount(length);
  constexpr std::size_t POINTS = CHUNK_BYTES / PROGRESS_INTERVAL;
  const std::size_t encodedRoom = static_cast<std::size_t>(CHUNK_BYTES) * static_cast<std::size_t>(maxLength) / 8 + 2 * ENCODE_SLACK;
  struct WorkerState {
    std::unique_ptr<std::uint8_t[]> input;
    // Default-initialised, so that only the pages a chunk's codes reach are
    // ever touched.
    std::unique_ptr<std::uint8_t[]> encoded;
    std::uint64_t bitCount = 0;
    // The chunk's code bits up to each multiple of PROGRESS_INTERVAL of its bytes.
    std::array<std::uint64_t, POINTS> pointBits{};
  };
  std::vector<WorkerState> states;
  const auto makeStates = [&] {
    states.clear();
    states.resize(static_cast<std::size_t>(ChunkWorkers::slotCount(threads)));
    for (WorkerState& state : states) {
      state.input.reset(new std::uint8_t[CHUNK_BYTES]);
      state.encoded.reset(new std::uint8_t[encodedRoom]);
    }
  };
  try {
    makeStates();
  } catch (const std::bad_alloc&) {
    // Too little memory for every worker's buffers: the calling thread's
    // alone will do. Without room even for those the run ends.
    threads = 1;
    makeStates();
  }
  Staging staging(out, encodedRoom);
  std::uint64_t codeBitsBefore = 0;
  {
    // Every byte a slot's chunks coded is counted while the chunk is still in
    // the cache.
    ChunkWorkers workers(threads, chunks, cancel, [&](int slot, std::int64_t chunk, ByteHistogram& slotCounts) {
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      if (const int error = input.readAt(state.input.get(), size, chunk * CHUNK_BYTES)) return error;
      // Every chunk is coded from bit 0 of its own buffer; the merge shifts it
      // into place behind the bits before it.
      BitContainer local;
      std::size_t written = 0;
      std::size_t point = 0;
      constexpr auto INTERVAL = static_cast<std::size_t>(PROGRESS_INTERVAL);
      for (std::size_t at = 0; at < size; at += INTERVAL) {
        const std::size_t piece = std::min(INTERVAL, size - at);
        written += encodeBytes(state.input.get() + at, piece, codes, maxLength, local, state.encoded.get() + written);
        if (piece == INTERVAL) state.pointBits[point++] = written * 8 + local.count;
      }
      state.bitCount = written * 8 + local.count;
      storeBigEndian(state.encoded.get() + written, local.bits);
      slotCounts.add(state.input.get(), size);
      return 0;
    });
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
      int slot = 0;
      if (const Result done = workers.waitFor(chunk, slot); !done) return done;
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      for (std::size_t point = 0; point < size / PROGRESS_INTERVAL; ++point) {
        onProgressPoint(chunk * CHUNK_BYTES + static_cast<std::int64_t>(point + 1) * PROGRESS_INTERVAL,
                        codeBitsBefore + state.pointBits[point]);
      }
      staging.appendChunk(container, state.encoded.get(), state.bitCount);
      if (out.error() != 0) return Result{Fault::IO, out.error()};
      codeBitsBefore += state.bitCount;
      workers.release(slot);
      onChunk();
    }
    encoded.counts = workers.finishCounts();
  }
  encoded.codeBits = codeBitsBefore;
  return {};
}

}  // namespace zep
