// SPDX-License-Identifier: MIT
// The scheduler of ordered chunks on the pool (worker_pool.h): work cut
// into numbered chunks that any thread may do, whose results the calling
// thread hands on in chunk order. Every thread, the calling one included,
// takes the next chunk from a shared counter and does it on its own
// (`Work`); the calling thread hands each done chunk on in order
// (`HandOver`). A chunk is taken only while it lies fewer than `window`
// chunks past the next one to be handed over, so that its results may sit
// in slot chunk % window until then. The calling thread does a chunk of its
// own whenever the next one to hand over is not done yet (within half the
// window), and while it does it pauses every few kilobytes to hand over
// what the helpers finished meanwhile: the hand-overs (the writes) never
// wait for more than a piece of its own work. A helper sleeps only when it
// runs a whole window ahead, and is woken alone when its slot is handed
// over; the calling thread sleeps only when there is nothing left to take,
// and a raised cancel flag ends its sleep by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/results.h"
#include "threads/worker_pool.h"

namespace zep {

class OrderedChunks {
 public:
  // Called by the calling thread between pieces of its own chunk's work:
  // false once the run is ending, when the rest of the chunk can go undone.
  using Pause = std::function<bool()>;
  // Does `chunk` as thread `thread` (0 the calling one), pausing now and
  // then; returns 0 or an errno.
  using Work = std::function<int(int thread, std::int64_t chunk, const Pause& pause)>;
  // Hands on `count` chunks from `first` on, all done, at most the
  // constructor's `maxHandOver`; a failure ends the run.
  using HandOver = std::function<Result(std::int64_t first, std::int64_t count)>;

  // `threads` counts the calling one; `maxHandOver` chunks done when the
  // calling thread gets to them go together into one hand-over.
  OrderedChunks(int threads, std::int64_t chunks, std::int64_t window, std::int64_t maxHandOver,
                const std::atomic<bool>* cancel, Work work);
  OrderedChunks(const OrderedChunks&) = delete;
  OrderedChunks& operator=(const OrderedChunks&) = delete;

  // Does and hands over every chunk; the helpers are joined on return. Each
  // helper is one more hand: when the system refuses one, the others share
  // its chunks. CANCELLED when the flag was raised, the first failure of a
  // chunk's work (an errno) or of a hand-over; what a thread's work threw
  // is thrown again here.
  Result run(const HandOver& handOver);

 private:
  // Helpers waiting for room share this many wake-ups at most (a run whose
  // window is every chunk has no one waiting for room at all).
  static constexpr std::int64_t MAX_WAKEUPS = 64;

  // What the helpers and the calling thread share.
  struct Shared {
    Shared(std::int64_t chunks, std::size_t wakeups) : done(static_cast<std::size_t>(chunks)), slotFreed(wakeups) {}
    std::vector<std::atomic<std::uint8_t>> done;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> handedUpTo{0};
    // The chunk the calling thread last slept, or sleeps, for.
    std::atomic<std::int64_t> awaited{-1};
    std::atomic<bool> stopping{false};
    Wakeup chunkDone;
    // A helper that waits for room for its chunk waits on wakeupOf(chunk).
    std::vector<Wakeup> slotFreed;
    std::mutex failureMutex;
    Result failure;
    HelperFailure thrown;
  };
  // The calling thread's own: the next chunk to hand over, and how.
  struct Caller {
    std::int64_t nextToHand = 0;
    const HandOver* handOver = nullptr;
  };

  void handOverAll();
  bool handOverDone();
  std::int64_t takeWithinWindow(std::int64_t nextToHand);
  void helpWith(int thread);
  void doChunk(int thread, std::int64_t chunk, const Pause& pause);
  void fail(const Result& result);
  void wakeAllHelpers();
  std::size_t wakeupOf(std::int64_t chunk) const;
  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }
  Result failure();

  const int threads_;
  const std::int64_t chunks_;
  const std::int64_t window_;
  const std::int64_t maxHandOver_;
  const std::atomic<bool>* cancel_;
  const Work work_;
  Shared shared_;
  Caller caller_;
};

}  // namespace zep
