// SPDX-License-Identifier: MIT
// Taking chunks within the window, doing them, handing them over in order.
#include "threads/ordered_chunks.h"

#include <algorithm>
#include <cerrno>

#include "common/file.h"

namespace zep {
namespace {

const OrderedChunks::Pause NO_PAUSE = [] { return true; };

}  // namespace

OrderedChunks::OrderedChunks(int threads, std::int64_t chunks, std::int64_t window, std::int64_t maxHandOver,
                             const std::atomic<bool>* cancel, Work work)
    : threads_(std::max(1, threads)),
      chunks_(chunks),
      window_(std::max<std::int64_t>(1, window)),
      maxHandOver_(std::max<std::int64_t>(1, maxHandOver)),
      cancel_(cancel),
      work_(std::move(work)),
      shared_(chunks, static_cast<std::size_t>(std::min({window_, std::max<std::int64_t>(1, chunks), MAX_WAKEUPS}))) {}

Result OrderedChunks::run(const HandOver& handOver) {
  caller_.handOver = &handOver;
  WorkerPool pool(threads_ - 1);
  pool.run([this](int thread) {
    if (thread != 0) {
      helpWith(thread);
      return;
    }
    handOverAll();
    // Past a failure or the last hand-over nothing more is taken.
    shared_.stopping.store(true);
    wakeAllHelpers();
  });
  caller_.handOver = nullptr;
  // What a thread's work threw (memory that ran out) goes on from here.
  shared_.thrown.rethrow();
  return failure();
}

void OrderedChunks::handOverAll() {
  const Pause pause = [this] { return handOverDone(); };
  while (handOverDone() && caller_.nextToHand < chunks_) {
    const std::int64_t chunk = caller_.nextToHand;
    if (const std::int64_t own = takeWithinWindow(chunk); own >= 0) {
      doChunk(0, own, pause);
      continue;
    }
    shared_.awaited.store(chunk);
    // The cancel flag ends the wait by itself: a stop signal must end the
    // run even if the wake-up it waits for never came.
    shared_.chunkDone.waitUntil(
        [&] { return shared_.done[static_cast<std::size_t>(chunk)].load() != 0 || shared_.stopping.load(); }, cancel_);
  }
}

// Hands over every chunk that is done, in order, up to the first that is
// not; false once the run is ending (a failure, the cancel flag).
bool OrderedChunks::handOverDone() {
  for (;;) {
    if (cancelled()) fail(Result{Fault::CANCELLED, 0});
    if (shared_.stopping.load()) return false;
    const std::int64_t first = caller_.nextToHand;
    std::int64_t count = 0;
    while (count < maxHandOver_ && first + count < chunks_ &&
           shared_.done[static_cast<std::size_t>(first + count)].load() != 0) {
      ++count;
    }
    if (count == 0) return true;
    Result handed;
    if (!shared_.thrown.capture([&] { handed = (*caller_.handOver)(first, count); })) handed = ioFailure(ENOMEM);
    if (!handed) {
      fail(handed);
      return false;
    }
    caller_.nextToHand = first + count;
    shared_.handedUpTo.store(first + count);
    // Each chunk handed over makes room for the one a window later.
    for (std::int64_t chunk = first; chunk < first + count; ++chunk) shared_.slotFreed[wakeupOf(chunk + window_)].wake();
  }
}

// The calling thread takes a chunk only when there is room for it: it is
// the one that makes room, so it must never wait for any.
std::int64_t OrderedChunks::takeWithinWindow(std::int64_t nextToHand) {
  std::int64_t next = shared_.next.load();
  while (next < chunks_ && next < nextToHand + (window_ + 1) / 2) {
    if (shared_.next.compare_exchange_weak(next, next + 1)) return next;
  }
  return -1;
}

void OrderedChunks::helpWith(int thread) {
  for (;;) {
    const std::int64_t chunk = shared_.next.fetch_add(1);
    if (chunk >= chunks_ || shared_.stopping.load()) return;
    shared_.slotFreed[wakeupOf(chunk)].waitUntil(
        [&] { return chunk < shared_.handedUpTo.load() + window_ || shared_.stopping.load(); });
    if (shared_.stopping.load()) return;
    doChunk(thread, chunk, NO_PAUSE);
  }
}

void OrderedChunks::doChunk(int thread, std::int64_t chunk, const Pause& pause) {
  // A raised cancel flag ends the run; the calling thread reports it.
  if (cancelled()) {
    fail(Result{Fault::CANCELLED, 0});
    return;
  }
  // What the work throws is kept for the calling thread and fails the
  // chunk: no exception may leave a helper, nor leave helpers waiting.
  int error = 0;
  if (!shared_.thrown.capture([&] { error = work_(thread, chunk, pause); })) error = ENOMEM;
  if (error != 0) {
    fail(ioFailure(error));
  } else if (!shared_.stopping.load()) {
    shared_.done[static_cast<std::size_t>(chunk)].store(1);
    // Only the chunk the calling thread waits for is worth its waking.
    if (thread != 0 && shared_.awaited.load() == chunk) shared_.chunkDone.wake();
  }
}

// The one place a thread's failure goes: the first one is kept and ends
// the run.
void OrderedChunks::fail(const Result& result) {
  {
    const std::lock_guard<std::mutex> lock(shared_.failureMutex);
    if (shared_.failure.ok()) shared_.failure = result;
  }
  shared_.stopping.store(true);
  shared_.chunkDone.wake();
  wakeAllHelpers();
}

void OrderedChunks::wakeAllHelpers() {
  for (Wakeup& slot : shared_.slotFreed) slot.wake();
}

std::size_t OrderedChunks::wakeupOf(std::int64_t chunk) const {
  return static_cast<std::size_t>(chunk % static_cast<std::int64_t>(shared_.slotFreed.size()));
}

Result OrderedChunks::failure() {
  if (!shared_.stopping.load()) return {};
  const std::lock_guard<std::mutex> lock(shared_.failureMutex);
  return shared_.failure;
}

}  // namespace zep
