// SPDX-License-Identifier: MIT
// Taking chunks once they can be done, doing them, handing them over and
// delivering their batches in order.
#include "threads/ordered_chunks.h"

#include <algorithm>

#include "common/file.h"

namespace zep {
namespace {

const OrderedChunks::Pause NO_PAUSE = [] { return true; };

void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A window wider than the chunks holds them all.
std::int64_t windowOf(const OrderedChunks::Plan& plan) {
  return std::max<std::int64_t>(1, std::min(plan.window, std::max<std::int64_t>(1, plan.chunks)));
}

}  // namespace

OrderedChunks::Shared::Shared(const Plan& plan)
    : done(static_cast<std::size_t>(windowOf(plan))),
      end(plan.chunks),
      released(plan.released),
      freesUpTo(static_cast<std::size_t>(std::max<std::int64_t>(1, plan.deliverySlots))) {
  for (std::atomic<std::int64_t>& slot : done) slot.store(0, std::memory_order_relaxed);
}

OrderedChunks::OrderedChunks(Plan plan, Work work)
    : threads_(std::max(1, plan.threads)),
      window_(windowOf(plan)),
      maxHandOver_(std::max<std::int64_t>(1, plan.maxHandOver)),
      callerReach_(plan.callerReach > 0 ? plan.callerReach : (window_ + 1) / 2),
      cancel_(plan.cancel),
      work_(std::move(work)),
      deliver_(std::move(plan.deliver)),
      shared_(plan) {}

OrderedChunks::OrderedChunks(int threads, std::int64_t chunks, std::int64_t window, std::int64_t maxHandOver,
                             const std::atomic<bool>* cancel, Work work)
    : OrderedChunks(Plan{threads, chunks, window, maxHandOver, 0, UNKNOWN, cancel, {}, 1}, std::move(work)) {}

Result OrderedChunks::run(const HandOver& handOver) {
  caller_.handOver = &handOver;
  WorkerPool pool(threads_ - 1);
  helpersDeliver_ = deliver_ != nullptr && pool.helpers() > 0;
  pool.run([this](int thread) {
    if (thread != 0) {
      helpWith(thread);
      return;
    }
    // What the calling thread's own calls throw (a container's allocation
    // in a hand-over) goes on to the call's boundary, guarded(); the
    // helpers stop first, or the pool would wait for them for ever.
    struct StopOnUnwind {
      OrderedChunks& chunks;
      ~StopOnUnwind() {
        chunks.shared_.stopping.store(true);
        chunks.wakeEveryone();
      }
    } const stopOnUnwind{*this};
    handOverAll();
    // What the hand-overs queued is delivered before the run ends, unless
    // it ends for a failure.
    if (deliver_ != nullptr) awaitDelivered(shared_.queued.load());
    // Past a failure or the last hand-over nothing more is taken (the
    // guard's stop).
  });
  caller_.handOver = nullptr;
  return failure();
}

void OrderedChunks::release(std::int64_t upTo) {
  shared_.released.store(upTo);
  wakeForWork();
}

void OrderedChunks::endAt(std::int64_t count) {
  if (count < shared_.end.load()) shared_.end.store(count);
  // Helpers waiting for chunks past it end.
  wakeEveryone();
}

void OrderedChunks::handOverAll() {
  const Pause pause = [this] { return handOverDone(); };
  while (handOverDone() && caller_.nextToHand < shared_.end.load()) {
    const std::int64_t chunk = caller_.nextToHand;
    if (const std::int64_t own = takeWithinReach(chunk); own >= 0) {
      doChunk(0, own, pause);
      continue;
    }
    shared_.awaited.store(chunk);
    // The cancel flag ends the wait by itself: a stop signal must end the
    // run even if the wake-up it waits for never came.
    shared_.chunkDone.waitUntil([&] { return isDone(chunk) || shared_.stopping.load(); }, cancel_);
  }
}

// Hands over every chunk that is done, in order, up to the first that is
// not; false once the run is ending (a failure, the cancel flag).
bool OrderedChunks::handOverDone() {
  for (;;) {
    if (cancelled()) fail(Result{Fault::CANCELLED, 0});
    if (shared_.stopping.load()) return false;
    const std::int64_t first = caller_.nextToHand;
    const std::int64_t end = shared_.end.load();
    std::int64_t count = 0;
    while (count < maxHandOver_ && first + count < end && isDone(first + count)) ++count;
    if (count == 0) return true;
    const Result handed = (*caller_.handOver)(first, count);
    if (!handed) {
      fail(handed);
      return false;
    }
    caller_.nextToHand = first + count;
    if (deliver_ == nullptr) freeRoom(first + count);
  }
}

bool OrderedChunks::isDone(std::int64_t chunk) const {
  return shared_.done[static_cast<std::size_t>(chunk % window_)].load() == chunk + 1;
}

bool OrderedChunks::canTake(std::int64_t chunk) const {
  return chunk < shared_.end.load() && chunk < shared_.released.load() && chunk < shared_.freedUpTo.load() + window_;
}

// The calling thread takes a chunk only when it can be done at once: it is
// the one that makes room, so it must never wait for any.
std::int64_t OrderedChunks::takeWithinReach(std::int64_t nextToHand) {
  std::int64_t next = shared_.next.load();
  while (canTake(next) && next < nextToHand + callerReach_) {
    if (shared_.next.compare_exchange_weak(next, next + 1)) {
      // A sleeper woken for this chunk finds the next one instead.
      if (canTake(next + 1)) wakeForWork();
      return next;
    }
  }
  return -1;
}

// A helper delivers first, then takes the next chunk once it can be done;
// it ends once there are no more chunks (the calling thread delivers what
// is left) or the run is ending.
void OrderedChunks::helpWith(int thread) {
  const auto goOn = [this] { return helperGoesOn(); };
  for (;;) {
    if (!lookFor(goOn)) shared_.workReady.waitUntil(goOn);
    if (!deliverWaiting()) return;
    std::int64_t chunk = shared_.next.load();
    if (chunk >= shared_.end.load()) return;
    if (!canTake(chunk) || !shared_.next.compare_exchange_strong(chunk, chunk + 1)) continue;
    // One more chunk to take: the next sleeper is woken by this helper, not
    // by the thread that let them go (the calling one, or the deliverer,
    // whose own work is what every other thread waits on).
    if (canTake(chunk + 1)) shared_.workReady.wakeOne();
    doChunk(thread, chunk, NO_PAUSE);
  }
}

bool OrderedChunks::helperGoesOn() const {
  const std::int64_t next = shared_.next.load();
  return shared_.stopping.load() || next >= shared_.end.load() || canTake(next) || deliveryWaiting();
}

// One helper at a time looks for work for a while before it sleeps; true
// when `goOn` held while it looked.
template <typename GoOn>
bool OrderedChunks::lookFor(const GoOn& goOn) {
  if (shared_.spinning.exchange(true)) return goOn();
  bool held = false;
  for (int look = 0; look < SPIN_LOOKS && !(held = goOn()); ++look) {
    for (int k = 0; k < 16; ++k) pauseBriefly();
  }
  // Given up before work came: the one who brings it sees that no one
  // looks (the loads and stores here are all sequentially consistent) and
  // wakes a sleeper.
  shared_.spinning.store(false);
  return held || goOn();
}

void OrderedChunks::doChunk(int thread, std::int64_t chunk, const Pause& pause) {
  // A raised cancel flag ends the run; the calling thread reports it.
  if (cancelled()) {
    fail(Result{Fault::CANCELLED, 0});
    return;
  }
  // A failed chunk ends the run with its errno (ENOMEM: memory that ran
  // out), which the calling thread returns.
  if (const int error = work_(thread, chunk, pause); error != 0) {
    fail(ioFailure(error));
  } else if (!shared_.stopping.load()) {
    shared_.done[static_cast<std::size_t>(chunk % window_)].store(chunk + 1);
    // Only the chunk the calling thread waits for is worth its waking.
    if (thread != 0 && shared_.awaited.load() == chunk) shared_.chunkDone.wake();
  }
}

bool OrderedChunks::deliveryWaiting() const {
  return shared_.queued.load() > shared_.delivered.load() && !shared_.delivering.load();
}

// Delivers the batches queued, in order, unless another thread is
// delivering them; false once the run is ending. The deliverer looks again
// after it lets go, so that a batch queued meanwhile is never left.
bool OrderedChunks::deliverWaiting() {
  while (deliveryWaiting() && !shared_.delivering.exchange(true)) {
    bool goOn = true;
    for (std::int64_t batch = shared_.delivered.load(); goOn && batch < shared_.queued.load(); ++batch) {
      if (shared_.stopping.load()) {
        goOn = false;
        break;
      }
      deliver_(batch);
      // Read before the batch counts as delivered: its slot is then the
      // calling thread's again.
      const std::int64_t freed =
          shared_.freesUpTo[static_cast<std::size_t>(batch % static_cast<std::int64_t>(shared_.freesUpTo.size()))];
      shared_.delivered.store(batch + 1);
      freeRoom(freed);
      shared_.batchDelivered.wake();
    }
    shared_.delivering.store(false);
    // The calling thread may wait to deliver what this deliverer left.
    shared_.batchDelivered.wake();
    if (!goOn) return false;
  }
  return !shared_.stopping.load();
}

// On the calling thread: waits until `batches` batches are delivered,
// delivering them itself whenever no helper does (there may be none left);
// false once the run is ending.
bool OrderedChunks::awaitDelivered(std::int64_t batches) {
  const auto done = [&] { return shared_.delivered.load() >= batches || shared_.stopping.load(); };
  while (!done()) {
    if (!deliverWaiting()) return false;
    shared_.batchDelivered.waitUntil([&] { return done() || deliveryWaiting(); });
  }
  return !shared_.stopping.load();
}

bool OrderedChunks::queueDelivery(std::int64_t freesUpTo) {
  const std::int64_t batch = shared_.queued.load();
  const auto slots = static_cast<std::int64_t>(shared_.freesUpTo.size());
  if (!awaitDelivered(batch - slots + 1)) return false;
  shared_.freesUpTo[static_cast<std::size_t>(batch % slots)] = freesUpTo;
  shared_.queued.store(batch + 1);
  if (!helpersDeliver_) return deliverWaiting();
  // A helper that looks for work takes the batch; one that sleeps is woken
  // for it only when none looks.
  wakeForWork();
  return true;
}

void OrderedChunks::freeRoom(std::int64_t upTo) {
  shared_.freedUpTo.store(upTo);
  wakeForWork();
}

// The one place a thread's failure goes: the first one is kept and ends
// the run.
void OrderedChunks::fail(const Result& result) {
  {
    const std::lock_guard<std::mutex> lock(shared_.failureMutex);
    if (shared_.failure.ok()) shared_.failure = result;
  }
  shared_.stopping.store(true);
  wakeEveryone();
}

// A sleeper is woken only when no helper is looking for work.
void OrderedChunks::wakeForWork() {
  if (!shared_.spinning.load()) shared_.workReady.wakeOne();
}

void OrderedChunks::wakeEveryone() {
  shared_.workReady.wake();
  shared_.chunkDone.wake();
  shared_.batchDelivered.wake();
}

Result OrderedChunks::failure() {
  if (!shared_.stopping.load()) return {};
  const std::lock_guard<std::mutex> lock(shared_.failureMutex);
  return shared_.failure;
}

}  // namespace zep
