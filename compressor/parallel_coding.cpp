// Worker threads for the counting and coding passes, and the in-order merge
// of their results.
#include "compressor/parallel_coding.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// One slot per worker: the worker fills it with its next chunk's result, the
// calling thread empties it in chunk order. Worker w does the chunks w, w+T,
// w+2T, ..., so slot w always holds the next chunk of that sequence.
class ChunkWorkers {
 public:
  using Work = std::function<int(int worker, std::int64_t chunk)>;  // returns an errno or 0

  ChunkWorkers(int threads, std::int64_t chunks, Work work)
      : chunks_(chunks), work_(std::move(work)), slots_(static_cast<std::size_t>(threads)) {
    if (threads > 1) {
      for (int w = 0; w < threads; ++w) threads_.emplace_back([this, w, threads] { run(w, threads); });
    }
  }

  ~ChunkWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // Waits for `chunk`'s result and returns the worker that holds it; ends the
  // run when the worker failed or the break key was pressed.
  int waitFor(std::int64_t chunk) {
    const int threads = static_cast<int>(slots_.size());
    const int worker = static_cast<int>(chunk % threads);
    int error = 0;
    if (threads_.empty()) {
      checkBreak();
      error = work_(0, chunk);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return slots_[static_cast<std::size_t>(worker)].readyChunk == chunk; });
      error = slots_[static_cast<std::size_t>(worker)].error;
    }
    checkBreak();
    if (error != 0) stopWithErrno(error);
    return worker;
  }

  void release(int worker) {
    if (threads_.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[static_cast<std::size_t>(worker)].readyChunk = -1;
    }
    changed_.notify_all();
  }

 private:
  struct Slot {
    std::int64_t readyChunk = -1;
    int error = 0;
  };

  void run(int worker, int threads) {
    for (std::int64_t chunk = worker; chunk < chunks_; chunk += threads) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || slots_[static_cast<std::size_t>(worker)].readyChunk == -1; });
        if (stopping_) return;
      }
      // A pending break stops the work; the calling thread reports it.
      const int error = breakPending() ? EINTR : work_(worker, chunk);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[static_cast<std::size_t>(worker)].error = error;
        slots_[static_cast<std::size_t>(worker)].readyChunk = chunk;
      }
      changed_.notify_all();
      if (error != 0) return;
    }
  }

  std::int64_t chunks_;
  Work work_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};

std::int64_t chunkCount(std::int64_t length) { return (length + CHUNK_BYTES - 1) / CHUNK_BYTES; }

std::size_t chunkSize(std::int64_t length, std::int64_t chunk) {
  return static_cast<std::size_t>(std::min(CHUNK_BYTES, length - chunk * CHUNK_BYTES));
}

inline std::uint64_t loadBigEndian(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word);
}

inline void storeBigEndian(std::uint8_t* out, std::uint64_t word) {
  word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof word);
}

// Collects whole bytes for the sink, so that it is written in large pieces.
class Staging {
 public:
  explicit Staging(ByteSink& sink) : sink_(sink), bytes_(new std::uint8_t[SIZE + ENCODE_SLACK]) {}

  // Appends `count` bits (1..56) that stand at the top of `word`, the rest zero.
  void append(BitContainer& container, std::uint64_t word, unsigned count) {
    container.bits |= word >> container.count;
    container.count += count;
    storeBigEndian(bytes_.get() + used_, container.bits);
    used_ += container.count >> 3;
    container.bits <<= container.count & ~7u;
    container.count &= 7;
    if (used_ >= SIZE - 16) flush();
  }

  void flush() {
    if (used_ != 0) sink_.writeAll(bytes_.get(), used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t SIZE = 256 * 1024;
  ByteSink& sink_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t used_ = 0;
};

// Appends the first `bitCount` bits of `bytes` (which has ENCODE_SLACK bytes
// of room after them) to the stream, 56 at a time.
void appendStream(Staging& staging, BitContainer& container, const std::uint8_t* bytes, std::uint64_t bitCount) {
  constexpr unsigned PIECE = 56;
  constexpr std::uint64_t TOP56 = ~std::uint64_t{0xFF};
  while (bitCount >= PIECE) {
    staging.append(container, loadBigEndian(bytes) & TOP56, PIECE);
    bytes += PIECE / 8;
    bitCount -= PIECE;
  }
  if (bitCount != 0) {
    const auto count = static_cast<unsigned>(bitCount);
    staging.append(container, loadBigEndian(bytes) & ~(~std::uint64_t{0} >> count), count);
  }
}

}  // namespace

ParallelPlan ParallelPlan::forLength(std::int64_t length) {
  ParallelPlan plan;
  const unsigned cores = std::thread::hardware_concurrency();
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
    // Four tables side by side, so that runs of one byte value do not wait
    // on one counter.
    std::array<std::array<std::uint64_t, 256>, 4> counts{};
  };
  std::vector<WorkerState> states(static_cast<std::size_t>(threads));
  {
    ChunkWorkers workers(threads, chunks, [&](int worker, std::int64_t chunk) {
      WorkerState& state = states[static_cast<std::size_t>(worker)];
      const std::size_t size = chunkSize(length, chunk);
      if (const int error = readAt(input.fd(), state.buffer.get(), size, chunk * CHUNK_BYTES)) return error;
      const std::uint8_t* bytes = state.buffer.get();
      std::size_t i = 0;
      for (; i + 4 <= size; i += 4) {
        ++state.counts[0][bytes[i]];
        ++state.counts[1][bytes[i + 1]];
        ++state.counts[2][bytes[i + 2]];
        ++state.counts[3][bytes[i + 3]];
      }
      for (; i < size; ++i) ++state.counts[0][bytes[i]];
      return 0;
    });
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
      workers.release(workers.waitFor(chunk));
      onProgress(std::min(length, (chunk + 1) * CHUNK_BYTES));
    }
  }
  ByteCounts total{};
  for (const WorkerState& state : states) {
    for (const auto& table : state.counts) {
      for (int v = 0; v < 256; ++v) total[static_cast<std::size_t>(v)] += table[static_cast<std::size_t>(v)];
    }
  }
  return total;
}

void encodeInParallel(const File& input, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                      const ParallelPlan& plan, BitContainer& container, ByteSink& out,
                      const std::function<void(std::int64_t, std::uint64_t)>& onProgressPoint,
                      const std::function<void()>& onChunk) {
  const int threads = std::max(1, plan.threads);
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
  };
  std::vector<WorkerState> states(static_cast<std::size_t>(threads));
  for (WorkerState& state : states) {
    state.input.reset(new std::uint8_t[CHUNK_BYTES]);
    state.encoded.reset(new std::uint8_t[encodedRoom]);
  }
  Staging staging(out);
  std::uint64_t codeBitsBefore = 0;
  {
    ChunkWorkers workers(threads, chunks, [&](int worker, std::int64_t chunk) {
      WorkerState& state = states[static_cast<std::size_t>(worker)];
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
      return 0;
    });
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
      const int worker = workers.waitFor(chunk);
      WorkerState& state = states[static_cast<std::size_t>(worker)];
      const std::size_t size = chunkSize(length, chunk);
      for (std::size_t point = 0; point < size / 1024; ++point) {
        onProgressPoint(chunk * CHUNK_BYTES + static_cast<std::int64_t>(point + 1) * 1024,
                        codeBitsBefore + state.pointBits[point]);
      }
      appendStream(staging, container, state.encoded.get(), state.bitCount);
      codeBitsBefore += state.bitCount;
      workers.release(worker);
      staging.flush();
      onChunk();
    }
  }
  staging.flush();
}

}  // namespace zep
