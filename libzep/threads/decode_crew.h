// Worker threads for the chunk decoding. Work comes in batches of numbered
// tasks, one batch per slot at a time (several slots, so that batches of
// rounds can be in hand while the calling thread joins an earlier one); the
// workers take the tasks of an urgent batch first, then of the oldest one,
// and the calling thread helps with the batch it waits for. A worker out of
// tasks sleeps until a batch comes: it is woken by the publishing thread, and
// wakes the next one when it takes a task while more are left, so that no
// thread wakes them all at once. (Watching for work in a loop instead cost
// far more in a virtual machine, whose host takes such loops for a thread
// waiting on a lock and lets the core go.) The threads are a pool's
// (worker_pool.h): those the system refuses to start are done without,
// and with none at all the calling thread does every task itself. A task
// that throws (memory that runs out) makes complete() throw the same on the
// calling thread; the tasks not begun by then are dropped.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "threads/worker_pool.h"

namespace zep {

class DecodeCrew {
 public:
  static constexpr int SLOTS = 4;
  // Runs task `task` of the batch in `slot`.
  using Task = std::function<void(int slot, int task)>;

  // Starts up to `workers` threads.
  DecodeCrew(int workers, Task task);
  // Lets running tasks end, drops the ones not begun, joins the threads.
  ~DecodeCrew();
  DecodeCrew(const DecodeCrew&) = delete;
  DecodeCrew& operator=(const DecodeCrew&) = delete;

  int workers() const { return pool_.helpers(); }

  // A batch of `tasks` tasks in `slot`, whose previous batch must be complete.
  void publish(int slot, int tasks, bool urgent = false);
  // Returns once every task of the batch in `slot` has run; throws what a
  // task of any batch threw.
  void complete(int slot);

 private:
  struct Batch {
    int tasks = 0;
    int taken = 0;
    int finished = 0;
    std::uint64_t order = 0;
    bool urgent = false;
  };

  void work();
  // The slot whose batch has a task not yet taken, urgent and oldest first;
  // -1 if none.
  int slotWithWork() const;
  // Runs one taken task with the lock released.
  void runTaken(std::unique_lock<std::mutex>& lock, int slot);
  // Marks a change for the workers (a batch, the stop), with the lock held;
  // whether one of them sleeps and must be woken.
  bool change();

  Task task_;
  HelperFailure failure_;
  std::mutex mutex_;
  std::condition_variable workAdded_;
  std::condition_variable batchFinished_;
  std::array<Batch, SLOTS> batches_{};
  std::uint64_t published_ = 0;
  bool stopping_ = false;
  // Counts the changes, for the workers that sleep until the next one.
  std::uint64_t changes_ = 0;
  int sleepers_ = 0;
  // Last, so that its threads are done with before the rest goes.
  WorkerPool pool_;
};

}  // namespace zep
