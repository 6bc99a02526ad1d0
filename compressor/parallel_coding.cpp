// Worker threads for the counting and coding passes, and the in-order merge
// of their results.
#include "compressor/parallel_coding.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "shared/archive/bit_words.h"
#include "shared/blockio/helper_threads.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"

namespace zep {
namespace {

// Reads `size` bytes at `offset`; returns 0 or the errno of the failure.
// A file that got shorter since its length was taken reads as an I/O error:
// the passes must see exactly the bytes they counted.
int readAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

// Worker w does the chunks w, w+T, w+2T, ... and puts each result in the
// slot of its chunk (chunk modulo T x DEPTH), which the calling thread
// empties in chunk order. One slot per worker: a second one, so that a
// worker could go on a chunk ahead, gave no measurable speed and made the
// memory grow with the input (a small input never fills the second slots).
// Each slot has its own lock and signal, so a hand-over wakes only the one
// thread that waits for it.
class ChunkWorkers {
 public:
  using Work = std::function<int(int slot, std::int64_t chunk)>;  // returns an errno or 0
  static constexpr int DEPTH = 1;

  // Worker w's share needs all of them, so when the system refuses one, those
  // already started are stopped and the calling thread does every chunk.
  ChunkWorkers(int threads, std::int64_t chunks, Work work)
      : chunks_(chunks), work_(std::move(work)), slots_(static_cast<std::size_t>(slotCount(threads))) {
    if (threads <= 1) return;
    threads_ = std::vector<HelperThread>(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; ++w) {
      if (!threads_[static_cast<std::size_t>(w)].start([this, w, threads] { run(w, threads); })) {
        stopWorkers();
        return;
      }
    }
  }

  ~ChunkWorkers() { stopWorkers(); }

  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  static int slotCount(int threads) { return threads > 1 ? threads * DEPTH : 1; }

  // Waits for `chunk`'s result and returns the slot that holds it; ends the
  // run when the worker failed or the break key was pressed.
  int waitFor(std::int64_t chunk) {
    int slotIndex = 0;
    int error = 0;
    if (threads_.empty()) {
      checkBreak();
      error = work_(0, chunk);
    } else {
      slotIndex = static_cast<int>(chunk % static_cast<std::int64_t>(slots_.size()));
      Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
      std::unique_lock<std::mutex> lock(slot.mutex);
      slot.changed.wait(lock, [&] { return slot.readyChunk == chunk; });
      error = slot.error;
    }
    checkBreak();
    if (error != 0) stopWithErrno(error);
    return slotIndex;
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
      // A pending break stops the work; the calling thread reports it.
      const int error = breakPending() ? EINTR : work_(slotIndex, chunk);
      {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.error = error;
        slot.readyChunk = chunk;
      }
      slot.changed.notify_all();
      if (error != 0) return;
    }
  }

  std::int64_t chunks_;
  Work work_;
  std::vector<Slot> slots_;
  std::vector<HelperThread> threads_;
};

// Four tables side by side, so that runs of one byte value do not wait on one
// counter.
struct CountTables {
  std::array<std::array<std::uint64_t, 256>, 4> tables{};

  void add(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      ++tables[0][bytes[i]];
      ++tables[1][bytes[i + 1]];
      ++tables[2][bytes[i + 2]];
      ++tables[3][bytes[i + 3]];
    }
    for (; i < size; ++i) ++tables[0][bytes[i]];
  }

  void addTo(ByteCounts& total) const {
    for (const auto& table : tables) {
      for (std::size_t v = 0; v < total.size(); ++v) total[v] += table[v];
    }
  }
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

ParallelPlan ParallelPlan::forLength(std::int64_t length) {
  ParallelPlan plan;
  const unsigned cores = usableCores();
  // Below a few chunks the threads cost more than they give.
  if (length >= 4 * CHUNK_BYTES && cores > 1) plan.threads = static_cast<int>(std::min(cores, 8u));
  return plan;
}

ByteCounts countInParallel(const File& input, std::int64_t length, const ParallelPlan& plan,
                           const std::function<void(std::int64_t)>& onProgress) {
  const int threads = std::max(1, plan.threads);
  const std::int64_t chunks = chunkCount(length);
  struct WorkerState {
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[CHUNK_BYTES]};
    CountTables counts;
    // Chunks done: worker w has done w, w+T, ..., w+(done-1)T.
    std::atomic<std::int64_t> done{0};
    int error = 0;
  };
  std::vector<WorkerState> states(static_cast<std::size_t>(threads));
  const auto countChunk = [&](WorkerState& state, std::int64_t chunk) {
    const std::size_t size = chunkSize(length, chunk);
    if (const int error = readAt(input.fd(), state.buffer.get(), size, chunk * CHUNK_BYTES)) return error;
    state.counts.add(state.buffer.get(), size);
    return 0;
  };
  // The counts need no order, so the workers never wait for each other or
  // for this thread, which only looks now and then how far they are.
  const auto countOnWorkers = [&] {
    std::vector<HelperThread> workers(static_cast<std::size_t>(threads));
    std::atomic<bool> failed{false};
    // However this thread leaves (a stop thrown by the screen), the workers
    // are told to stop and joined first.
    struct JoinAll {
      std::vector<HelperThread>& workers;
      std::atomic<bool>& failed;
      ~JoinAll() {
        failed = true;
        for (HelperThread& worker : workers) worker.join();
      }
    } joinAll{workers, failed};
    for (int w = 0; w < threads; ++w) {
      const bool started = workers[static_cast<std::size_t>(w)].start([&, w] {
        WorkerState& state = states[static_cast<std::size_t>(w)];
        for (std::int64_t chunk = w; chunk < chunks; chunk += threads) {
          if (failed.load(std::memory_order_relaxed) || breakPending()) return;
          if ((state.error = countChunk(state, chunk)) != 0) {
            failed = true;
            return;
          }
          state.done.fetch_add(1, std::memory_order_release);
        }
      });
      // Worker w's share needs all of them: without one, the workers that
      // started are stopped and what they counted is forgotten.
      if (!started) return false;
    }
    const auto firstNotDone = [&] {
      std::int64_t first = chunks;
      for (int w = 0; w < threads; ++w) {
        first = std::min(first, w + states[static_cast<std::size_t>(w)].done.load(std::memory_order_acquire) * threads);
      }
      return first;
    };
    for (;;) {
      const std::int64_t first = firstNotDone();
      onProgress(std::min(length, first * CHUNK_BYTES));
      if (first >= chunks || failed || breakPending()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (HelperThread& worker : workers) worker.join();
    checkBreak();
    for (const WorkerState& state : states) {
      if (state.error != 0) stopWithErrno(state.error);
    }
    return true;
  };
  if (threads == 1 || !countOnWorkers()) {
    for (WorkerState& state : states) state.counts = {};
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
      checkBreak();
      if (const int error = countChunk(states[0], chunk)) stopWithErrno(error);
      onProgress(std::min(length, (chunk + 1) * CHUNK_BYTES));
    }
  }
  ByteCounts total{};
  for (const WorkerState& state : states) state.counts.addTo(total);
  return total;
}

EncodedInput encodeInParallel(const File& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                              const ParallelPlan& plan, BitContainer& container, ByteSink& out,
                              const std::function<void(std::int64_t, std::uint64_t)>& onProgressPoint,
                              const std::function<void()>& onChunk) {
  int threads = std::max(1, plan.threads);
  const std::int64_t chunks = chunkCount(length);
  constexpr std::size_t POINTS = CHUNK_BYTES / 1024;
  const std::size_t encodedRoom = static_cast<std::size_t>(CHUNK_BYTES) * static_cast<std::size_t>(maxLength) / 8 + 2 * ENCODE_SLACK;
  struct WorkerState {
    std::unique_ptr<std::uint8_t[]> input;
    // Default-initialised, so that only the pages a chunk's codes reach are
    // ever touched.
    std::unique_ptr<std::uint8_t[]> encoded;
    std::uint64_t bitCount = 0;
    // The chunk's code bits up to each multiple of 1024 of its bytes.
    std::array<std::uint64_t, POINTS> pointBits{};
    // Every byte this slot's chunks coded, counted while the chunk is still
    // in the cache.
    CountTables counts;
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
    ChunkWorkers workers(threads, chunks, [&](int slot, std::int64_t chunk) {
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      if (const int error = readAt(input.fd(), state.input.get(), size, chunk * CHUNK_BYTES)) return error;
      // Every chunk is coded from bit 0 of its own buffer; the merge shifts it
      // into place behind the bits before it.
      BitContainer local;
      std::size_t written = 0;
      std::size_t point = 0;
      for (std::size_t at = 0; at < size; at += 1024) {
        const std::size_t piece = std::min<std::size_t>(1024, size - at);
        written += encodeBytes(state.input.get() + at, piece, codes, maxLength, local, state.encoded.get() + written);
        if (piece == 1024) state.pointBits[point++] = written * 8 + local.count;
      }
      state.bitCount = written * 8 + local.count;
      storeBigEndian(state.encoded.get() + written, local.bits);
      state.counts.add(state.input.get(), size);
      return 0;
    });
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
      const int slot = workers.waitFor(chunk);
      WorkerState& state = states[static_cast<std::size_t>(slot)];
      const std::size_t size = chunkSize(length, chunk);
      for (std::size_t point = 0; point < size / 1024; ++point) {
        onProgressPoint(chunk * CHUNK_BYTES + static_cast<std::int64_t>(point + 1) * 1024,
                        codeBitsBefore + state.pointBits[point]);
      }
      staging.appendChunk(container, state.encoded.get(), state.bitCount);
      codeBitsBefore += state.bitCount;
      workers.release(slot);
      onChunk();
    }
  }
  // The workers are gone: their counts are whole and no longer written.
  EncodedInput encoded;
  encoded.codeBits = codeBitsBefore;
  for (const WorkerState& state : states) state.counts.addTo(encoded.counts);
  return encoded;
}

}  // namespace zep
