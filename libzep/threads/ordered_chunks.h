// SPDX-License-Identifier: MIT
// The scheduler of ordered chunks on the pool (worker_pool.h): work cut
// into numbered chunks that any thread may do, whose results the calling
// thread hands on in chunk order. Every thread, the calling one included,
// takes the next chunk from a shared counter and does it on its own
// (`Work`); the calling thread hands each done chunk on in order
// (`HandOver`). A chunk is taken only once it can be done at once: it has
// been released (a chunk whose input the hand-over of earlier ones makes,
// as the restore reads its stream behind its joins) and it lies fewer than
// `window` chunks past the first whose room is not yet freed, so that its
// results may sit in slot chunk % window until then. The room is freed by
// the hand-over itself or, when the plan has a `Deliver`, once the batches
// the hand-over queued are delivered: in order, one at a time, by a helper
// that looks for work (first of all) or by the calling thread when it waits
// for one, so that the writes leave the calling thread to its joins.
//
// The calling thread does a chunk of its own whenever the next one to hand
// over is not done yet (within `callerReach` of it), and while it does it
// pauses every few kilobytes to hand over what the helpers finished
// meanwhile: the hand-overs never wait for more than a piece of its own
// work. A helper with nothing to take looks for a while before it sleeps
// (one of them at a time): chunks come every few hundred microseconds, and
// the one looking takes the next without a wake-up of its own or of a
// sleeper's. Sleepers are woken one at a time, when a chunk is released,
// its room freed or a batch queued, and each one woken wakes the next while
// there is more to take: waking every helper at once put about 30 % of a
// restore's cycles into wake-ups with a dozen of them. The calling thread
// sleeps only for the chunk it hands over next, woken by the helper that
// finishes it, and a raised cancel flag ends its sleep by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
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
  // then; returns 0 or an errno (ENOMEM for memory that ran out), and
  // throws nothing: that is how a helper's failure reaches the calling
  // thread.
  using Work = std::function<int(int thread, std::int64_t chunk, const Pause& pause)>;
  // Hands on `count` chunks from `first` on, all done, at most the plan's
  // `maxHandOver`; a failure ends the run.
  using HandOver = std::function<Result(std::int64_t first, std::int64_t count)>;
  // Delivers batch `batch` (queued by queueDelivery), on whichever thread
  // takes it; a failure is the deliverer's to keep and tell the hand-over.
  // It throws nothing either. What the hand-over's own calls throw on the
  // calling thread (a container's allocation) goes on to the call's
  // boundary (guarded(), api/run_control.h) once the helpers have stopped.
  using Deliver = std::function<void(std::int64_t batch)>;

  // A count of chunks not known yet (endAt() tells it).
  static constexpr std::int64_t UNKNOWN = std::numeric_limits<std::int64_t>::max();

  struct Plan {
    int threads = 1;  // the calling one included
    std::int64_t chunks = 0;
    std::int64_t window = 1;
    // Chunks done when the calling thread gets to them go together into
    // one hand-over, this many at most.
    std::int64_t maxHandOver = 1;
    // How far past the next chunk to hand over the calling thread takes
    // one of its own; 0 for half the window.
    std::int64_t callerReach = 0;
    // The chunks that may be taken from the start; the hand-over releases
    // more (release()).
    std::int64_t released = UNKNOWN;
    const std::atomic<bool>* cancel = nullptr;
    // When set, the room of chunks is freed by delivering the batches the
    // hand-over queues, at most `deliverySlots` of them waiting at once.
    Deliver deliver;
    std::int64_t deliverySlots = 1;
  };

  OrderedChunks(Plan plan, Work work);
  OrderedChunks(int threads, std::int64_t chunks, std::int64_t window, std::int64_t maxHandOver,
                const std::atomic<bool>* cancel, Work work);
  OrderedChunks(const OrderedChunks&) = delete;
  OrderedChunks& operator=(const OrderedChunks&) = delete;

  // Does and hands over every chunk, and delivers every batch queued; the
  // helpers are joined on return. Each helper is one more hand: when the
  // system refuses one, the others share its chunks. CANCELLED when the
  // flag was raised, or the first failure of a chunk's work (its errno, as
  // ioFailure() tells it) or of a hand-over.
  Result run(const HandOver& handOver);

  // For the hand-over, on the calling thread. Lets the chunks before
  // `upTo` be taken.
  void release(std::int64_t upTo);
  // There are `count` chunks (no more than said before): the run ends once
  // those before it are handed over.
  void endAt(std::int64_t count);
  // Queues the next batch for delivery, after which the room of the chunks
  // before `freesUpTo` is free; waits for a free slot first, delivering
  // meanwhile. False once the run is ending.
  bool queueDelivery(std::int64_t freesUpTo);
  // Waits until `batches` batches are delivered, delivering them itself
  // whenever no helper does; false once the run is ending. A batch's slot is
  // free once the one deliverySlots before it is delivered.
  bool awaitDelivered(std::int64_t batches);
  // Batches delivered so far, in order.
  std::int64_t delivered() const { return shared_.delivered.load(); }

 private:
  // A helper with nothing to take looks this many times, about 50
  // microseconds, before it sleeps.
  static constexpr int SPIN_LOOKS = 200;

  // What the helpers and the calling thread share.
  struct Shared {
    explicit Shared(const Plan& plan);
    // Slot chunk % window holds chunk + 1 once the chunk is done.
    std::vector<std::atomic<std::int64_t>> done;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> end;
    std::atomic<std::int64_t> released;
    // The chunks before this one have their room free again.
    std::atomic<std::int64_t> freedUpTo{0};
    // The chunk the calling thread last slept, or sleeps, for.
    std::atomic<std::int64_t> awaited{-1};
    std::atomic<bool> stopping{false};
    // Whether a helper looks for work before it sleeps.
    std::atomic<bool> spinning{false};
    Wakeup chunkDone;
    Wakeup workReady;
    // The batches: queued, delivered, whether one is being delivered, and
    // the room each one frees (slot batch % deliverySlots).
    std::atomic<std::int64_t> queued{0};
    std::atomic<std::int64_t> delivered{0};
    std::atomic<bool> delivering{false};
    std::vector<std::int64_t> freesUpTo;
    Wakeup batchDelivered;
    std::mutex failureMutex;
    Result failure;
  };
  // The calling thread's own: the next chunk to hand over, and how.
  struct Caller {
    std::int64_t nextToHand = 0;
    const HandOver* handOver = nullptr;
  };

  void handOverAll();
  bool handOverDone();
  bool isDone(std::int64_t chunk) const;
  bool canTake(std::int64_t chunk) const;
  std::int64_t takeWithinReach(std::int64_t nextToHand);
  void helpWith(int thread);
  bool helperGoesOn() const;
  template <typename GoOn>
  bool lookFor(const GoOn& goOn);
  void doChunk(int thread, std::int64_t chunk, const Pause& pause);
  bool deliveryWaiting() const;
  bool deliverWaiting();
  void freeRoom(std::int64_t upTo);
  void fail(const Result& result);
  void wakeForWork();
  void wakeEveryone();
  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }
  Result failure();

  const int threads_;
  const std::int64_t window_;
  const std::int64_t maxHandOver_;
  const std::int64_t callerReach_;
  const std::atomic<bool>* cancel_;
  const Work work_;
  const Deliver deliver_;
  // Set while run() runs: whether helpers deliver, rather than the calling
  // thread at once.
  bool helpersDeliver_ = false;
  Shared shared_;
  Caller caller_;
};

}  // namespace zep
