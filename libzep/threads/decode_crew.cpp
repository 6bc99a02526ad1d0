// The crew's threads and its batch slots.
#include "threads/decode_crew.h"

#include <algorithm>

namespace zep {

// The helpers there are (or the calling thread alone) do the work.
DecodeCrew::DecodeCrew(int workers, Task task) : task_(std::move(task)), pool_(workers) {
  pool_.launch([this](int) { work(); });
}

DecodeCrew::~DecodeCrew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    change();
  }
  workAdded_.notify_all();
}

bool DecodeCrew::change() {
  ++changes_;
  return sleepers_ > 0;
}

void DecodeCrew::publish(int slot, int tasks, bool urgent) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_[static_cast<std::size_t>(slot)] = Batch{tasks, 0, 0, ++published_, urgent};
    wake = change();
  }
  // One sleeping worker is woken here; it wakes the next when it takes a task.
  if (wake) workAdded_.notify_one();
}

int DecodeCrew::slotWithWork() const {
  int best = -1;
  for (int slot = 0; slot < SLOTS; ++slot) {
    const Batch& batch = batches_[static_cast<std::size_t>(slot)];
    if (batch.taken == batch.tasks) continue;
    const Batch* chosen = best < 0 ? nullptr : &batches_[static_cast<std::size_t>(best)];
    if (chosen == nullptr || (batch.urgent && !chosen->urgent) ||
        (batch.urgent == chosen->urgent && batch.order < chosen->order)) {
      best = slot;
    }
  }
  return best;
}

void DecodeCrew::runTaken(std::unique_lock<std::mutex>& lock, int slot) {
  Batch& batch = batches_[static_cast<std::size_t>(slot)];
  const int task = batch.taken++;
  const bool wakeAnother = sleepers_ > 0 && slotWithWork() >= 0;
  lock.unlock();
  if (wakeAnother) workAdded_.notify_one();
  // After a failure the run is over: what is left only counts as done.
  if (!failure_.failed()) failure_.capture([&] { task_(slot, task); });
  lock.lock();
  if (++batch.finished == batch.tasks) batchFinished_.notify_all();
}

void DecodeCrew::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    const int slot = slotWithWork();
    if (slot >= 0) {
      runTaken(lock, slot);
      continue;
    }
    const std::uint64_t seen = changes_;
    ++sleepers_;
    workAdded_.wait(lock, [&] { return changes_ != seen; });
    --sleepers_;
  }
}

void DecodeCrew::complete(int slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  Batch& batch = batches_[static_cast<std::size_t>(slot)];
  while (batch.finished < batch.tasks) {
    if (batch.taken < batch.tasks) {
      runTaken(lock, slot);
    } else {
      batchFinished_.wait(lock);
    }
  }
  lock.unlock();
  failure_.rethrow();
}

}  // namespace zep
