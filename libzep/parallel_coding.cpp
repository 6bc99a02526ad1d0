// Worker threads for the counting and coding passes, and the in-order
// hand-over of their results.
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

// Where each chunk's bits start, counted from chunk 0's first bit, handed
// out in chunk order: a chunk's turn waits until every chunk before it has
// told its length.
class StartBitTurns {
 public:
  // Tells `chunk`'s length in `bits` and gives where it starts; false when
  // the turns were stopped meanwhile.
  bool take(std::int64_t chunk, std::uint64_t bits, std::uint64_t& startBit) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait(lock, [&] { return stopped_ || nextChunk_ == chunk; });
    if (stopped_) return false;
    startBit = nextStartBit_;
    nextStartBit_ += bits;
    ++nextChunk_;
    lock.unlock();
    taken_.notify_all();
    return true;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    taken_.notify_all();
  }

  // Back to the first chunk, for a run without its workers.
  void restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    nextChunk_ = 0;
    nextStartBit_ = 0;
    stopped_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable taken_;
  std::int64_t nextChunk_ = 0;
  std::uint64_t nextStartBit_ = 0;
  bool stopped_ = false;
};

// The one way the passes use threads. Worker w does the chunks w, w+T,
// w+2T, ... and puts each result in its own slot w (chunk modulo T), which
// the calling thread empties in chunk order. A worker reads and counts its
// next chunk while its slot is still being emptied; only the result waits for
// the slot. One slot per worker: a second one, so that a worker could code a
// chunk ahead, gave no measurable speed and made the memory grow with the input. Each slot has its own lock and
// signal, so a hand-over wakes only the one thread that waits for it. What a
// worker's work throws fails its chunk, and waitFor throws it again on the
// calling thread.
class ChunkWorkers {
 public:
  // One chunk's work in two parts, each returning an errno or 0. `prepare`
  // reads the chunk and counts its bytes into `counts`; a worker does it
  // while the calling thread may still be taking the slot's last result, so
  // it touches only what is the worker's own. `fill`, when there is one,
  // then puts the chunk's result into the slot.
  struct Work {
    std::function<int(int slot, std::int64_t chunk, ByteHistogram& counts)> prepare;
    std::function<int(int slot, std::int64_t chunk)> fill;

    int operator()(int slot, std::int64_t chunk, ByteHistogram& counts) const {
      if (const int error = prepare(slot, chunk, counts)) return error;
      return fill ? fill(slot, chunk) : 0;
    }
  };

  // Worker w's share needs all of them, so when the system refuses one, those
  // already started are stopped and the calling thread does every chunk.
  // `turns`, when given, are stopped with the workers.
  ChunkWorkers(int threads, std::int64_t chunks, const std::atomic<bool>* cancel, Work work,
               StartBitTurns* turns = nullptr)
      : chunks_(chunks),
        cancel_(cancel),
        work_(std::move(work)),
        slots_(static_cast<std::size_t>(slotCount(threads))),
        turns_(turns) {
    if (threads <= 1) return;
    threads_ = std::vector<HelperThread>(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; ++w) {
      if (!threads_[static_cast<std::size_t>(w)].start([this, w, threads] { run(w, threads); })) {
        // What the workers that were stopped again counted is void.
        stopWorkers();
        // So are the turns they took.
        for (Slot& slot : slots_) slot.counts = {};
        if (turns_ != nullptr) turns_->restart();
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
    failure_.rethrow();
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
    if (turns_ != nullptr) turns_->stop();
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
      // A raised cancel flag stops the work; the calling thread reports it.
      int error = cancelled() ? EINTR : guarded([&] { return work_.prepare(slotIndex, chunk, slot.counts); });
      {
        std::unique_lock<std::mutex> lock(slot.mutex);
        slot.changed.wait(lock, [&] { return slot.stopping || slot.readyChunk == -1; });
        if (slot.stopping) return;
      }
      if (error == 0 && work_.fill) error = cancelled() ? EINTR : guarded([&] { return work_.fill(slotIndex, chunk); });
      {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.error = error;
        slot.readyChunk = chunk;
      }
      slot.changed.notify_all();
      if (error != 0) return;
    }
  }

  // The chunk's work on a worker; what it throws is kept for the calling
  // thread, and the chunk fails.
  template <typename Part>
  int guarded(Part&& part) {
    int error = 0;
    if (!failure_.capture([&] { error = part(); })) error = ENOMEM;
    return error;
  }

  static constexpr Result CANCELLED{Fault::CANCELLED, 0};

  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

  std::int64_t chunks_;
  const std::atomic<bool>* cancel_;
  Work work_;
  std::vector<Slot> slots_;
  StartBitTurns* turns_;
  HelperFailure failure_;
  std::vector<HelperThread> threads_;
};

std::int64_t chunkCount(std::int64_t length) { return (length + CHUNK_BYTES - 1) / CHUNK_BYTES; }

std::size_t chunkSize(std::int64_t length, std::int64_t chunk) {
  return static_cast<std::size_t>(std::min(CHUNK_BYTES, length - chunk * CHUNK_BYTES));
}

}  // namespace

ParallelPlan ParallelPlan::forLength(std::int64_t length, int allowed) {
  ParallelPlan plan;
  // Starting a worker for both passes costs about as much as doing two or
  // three chunks on the calling thread (measured: 8 workers on a 1 MiB text
  // took as long as none, 2 on 512 KiB as long as none), so each worker gets
  // at least CHUNKS_PER_WORKER chunks, and an input of fewer than two
  // workers' share is done on the calling thread alone.
  constexpr std::int64_t CHUNKS_PER_WORKER = 3;
  const auto byLength =
      static_cast<int>(std::min<std::int64_t>(chunkCount(length) / CHUNKS_PER_WORKER, MAX_CODING_THREADS));
  const int threads = std::min(threadsForPass(allowed, MAX_CODING_THREADS), byLength);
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
  ChunkWorkers::Work work;
  work.prepare = [&](int slot, std::int64_t chunk, ByteHistogram& slotCounts) {
    std::uint8_t* buffer = buffers[static_cast<std::size_t>(slot)].get();
    const std::size_t size = chunkSize(length, chunk);
    if (const int error = input.readAt(buffer, size, chunk * CHUNK_BYTES)) return error;
    slotCounts.add(buffer, size);
    return 0;
  };
  ChunkWorkers workers(threads, chunks, cancel, std::move(work));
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
                        ByteSink& out, const std::function<void(const CodedPoints&)>& onChunkPoints,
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
    // Where the chunk's bits start, counted from the first code bit.
    std::uint64_t startBit = 0;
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
  // The code lengths, for each chunk's length from its counts.
  std::array<std::uint64_t, BYTE_VALUES> lengths{};
  for (std::size_t v = 0; v < lengths.size(); ++v) lengths[v] = static_cast<std::uint64_t>(packedLength(codes[v]));
  const unsigned firstBit = container.count;
  std::uint64_t codeBitsBefore = 0;
  {
    StartBitTurns turns;
    ChunkWorkers::Work work;
    work.prepare = [&](int slot, std::int64_t chunk, ByteHistogram& slotCounts) {
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      if (const int error = input.readAt(state.input.get(), size, chunk * CHUNK_BYTES)) return error;
      // The chunk's counts give its length in bits, and the lengths of the
      // chunks before it where its first code goes: each chunk is coded
      // straight into its place in the stream's bytes, and only the byte it
      // shares with the chunk before it is left to be joined.
      ByteHistogram chunkHistogram;
      chunkHistogram.add(state.input.get(), size);
      ByteCounts chunkCounts{};
      chunkHistogram.addTo(chunkCounts);
      std::uint64_t bits = 0;
      for (std::size_t v = 0; v < chunkCounts.size(); ++v) bits += chunkCounts[v] * lengths[v];
      if (!turns.take(chunk, bits, state.startBit)) return EINTR;
      for (std::size_t v = 0; v < chunkCounts.size(); ++v) slotCounts.tables[0][v] += chunkCounts[v];
      return 0;
    };
    work.fill = [&](int slot, std::int64_t chunk) {
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      // The bits before the chunk's in its first byte stay zero here.
      const auto shared = static_cast<unsigned>((firstBit + state.startBit) % 8);
      BitContainer local{0, shared};
      std::size_t written = 0;
      std::size_t point = 0;
      constexpr auto INTERVAL = static_cast<std::size_t>(PROGRESS_INTERVAL);
      for (std::size_t at = 0; at < size; at += INTERVAL) {
        const std::size_t piece = std::min(INTERVAL, size - at);
        written += encodeBytes(state.input.get() + at, piece, codes, maxLength, local, state.encoded.get() + written);
        if (piece == INTERVAL) state.pointBits[point++] = written * 8 + local.count - shared;
      }
      state.bitCount = written * 8 + local.count - shared;
      storeBigEndian(state.encoded.get() + written, local.bits);
      return 0;
    };
    ChunkWorkers workers(threads, chunks, cancel, std::move(work), &turns);
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
      int slot = 0;
      if (const Result done = workers.waitFor(chunk, slot); !done) return done;
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      onChunkPoints(CodedPoints{chunk * CHUNK_BYTES + PROGRESS_INTERVAL, 0, codeBitsBefore, state.pointBits.data(),
                                size / PROGRESS_INTERVAL});
      // The pending bits of the chunks before fill the top of the first byte.
      std::uint8_t* bytes = state.encoded.get();
      bytes[0] = static_cast<std::uint8_t>(bytes[0] | (container.bits >> 56));
      const std::uint64_t total = container.count + state.bitCount;
      const auto whole = static_cast<std::size_t>(total / 8);
      if (whole != 0) out.writeAll(bytes, whole);
      if (out.error() != 0) return Result{Fault::IO, out.error()};
      container.count = static_cast<unsigned>(total % 8);
      container.bits = container.count == 0 ? 0 : std::uint64_t{bytes[whole]} << 56;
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
