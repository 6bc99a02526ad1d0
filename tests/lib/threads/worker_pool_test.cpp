// SPDX-License-Identifier: MIT
// The worker pool: every thread's share of every job runs exactly once, on
// the thread it is numbered for; a pool whose threads are refused, from the
// first one or part way, runs its jobs on the calling thread alone or on the
// helpers it got. (A helper's failure comes back as a result through the
// scheduler: helper_failures_test.cpp.) The scheduler of ordered
// chunks on it takes a chunk only once it is released and its room freed,
// and hands over and delivers in order. (How many helpers the cores allow:
// thread_budget_test.cpp.)
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/thread_seam.h"
#include "threads/ordered_chunks.h"
#include "threads/worker_pool.h"
#include "zep/zep.h"

namespace zep {
namespace {


struct ThreadStartLimit {
  explicit ThreadStartLimit(int allowed) { limitThreadStartsForTesting(allowed); }
  ~ThreadStartLimit() { limitThreadStartsForTesting(-1); }
};

int coresBesideCaller() { return static_cast<int>(usableCores()) - 1; }

// Runs `jobs` jobs through `pool`, alternately with run() and with launch()
// and wait(), and checks that each share ran once, on a thread of its own.
void expectEveryShareOnce(WorkerPool& pool, int jobs) {
  const int shares = pool.helpers() + 1;
  for (int job = 0; job < jobs; ++job) {
    std::vector<std::atomic<int>> ran(static_cast<std::size_t>(shares));
    std::vector<std::thread::id> on(static_cast<std::size_t>(shares));
    const WorkerPool::Job count = [&](int thread) {
      ASSERT_GE(thread, 0);
      ASSERT_LT(thread, shares);
      ++ran[static_cast<std::size_t>(thread)];
      on[static_cast<std::size_t>(thread)] = std::this_thread::get_id();
    };
    if (job % 2 == 0) {
      pool.run(count);
    } else {
      pool.launch(count);
      count(0);
      pool.wait();
    }
    std::set<std::thread::id> distinct(on.begin(), on.end());
    for (int thread = 0; thread < shares; ++thread) {
      EXPECT_EQ(ran[static_cast<std::size_t>(thread)].load(), 1) << "job " << job << ", thread " << thread;
    }
    EXPECT_EQ(static_cast<int>(distinct.size()), shares) << "job " << job << ": each share on its own thread";
    EXPECT_EQ(on[0], std::this_thread::get_id()) << "share 0 is the calling thread's";
  }
}

TEST(WorkerPool, EveryShareOfEveryJobRunsOnce) {
  for (const int helpers : {0, 1, 3, 8}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers asked for");
    WorkerPool pool(helpers);
    EXPECT_EQ(pool.helpers(), std::min(helpers, coresBesideCaller()));
    expectEveryShareOnce(pool, 40);
  }
}

TEST(WorkerPool, RefusedThreadsAreDoneWithout) {
  // None at all, then part of them: the pool works with what it got.
  for (const int allowed : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(allowed) + " thread starts allowed");
    const ThreadStartLimit limit(allowed);
    WorkerPool pool(4);
    EXPECT_EQ(pool.helpers(), std::min(allowed, coresBesideCaller()));
    expectEveryShareOnce(pool, 5);
    // Launched with no helper, nothing runs; wait() returns at once.
    if (pool.helpers() == 0) {
      bool ran = false;
      pool.launch([&](int) { ran = true; });
      pool.wait();
      EXPECT_FALSE(ran);
    }
  }
}

// The restore's way through the scheduler: chunks released a few at a time
// by the hand-over of earlier ones, a count told only part way, and room
// freed only once a batch is delivered. Whatever the threads, no chunk is
// done before it is released or before its room is free, each is done and
// handed over once and in order, the batches are delivered one at a time
// and in order, and every batch queued is delivered when the run returns.
TEST(OrderedChunks, ReleasedChunksAndDeliveredRoomKeepTheirOrder) {
  constexpr std::int64_t WINDOW = 6;
  constexpr std::int64_t LAST = 300;  // the hand-over of this chunk tells the count
  overrideUsableCoresForTesting(16);
  for (const int threads : {1, 2, 5, 9}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<std::int64_t> released{3};
    std::atomic<std::int64_t> delivered{0};
    std::atomic<bool> delivering{false};
    std::atomic<int> early{0};
    std::atomic<int> deliveredOutOfTurn{0};
    std::vector<std::atomic<int>> doneTimes(LAST + WINDOW + 8);
    std::vector<std::int64_t> handed;
    OrderedChunks* scheduler = nullptr;
    OrderedChunks::Plan plan;
    plan.threads = threads;
    plan.chunks = OrderedChunks::UNKNOWN;
    plan.window = WINDOW;
    plan.maxHandOver = 4;
    plan.released = released.load();
    plan.deliverySlots = 3;
    plan.deliver = [&](std::int64_t batch) {
      if (delivering.exchange(true) || batch != delivered.load()) ++deliveredOutOfTurn;
      // Now and then a slow one, as a write is: the chunks a window on wait.
      if (batch % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      delivered.store(batch + 1);
      delivering.store(false);
    };
    OrderedChunks chunks(std::move(plan), [&](int, std::int64_t chunk, const OrderedChunks::Pause&) {
      // Batch b frees the room of chunk b: chunk c needs c - WINDOW + 1 of them.
      if (chunk >= released.load() || delivered.load() < chunk - WINDOW + 1) ++early;
      ++doneTimes[static_cast<std::size_t>(chunk)];
      return 0;
    });
    scheduler = &chunks;
    const Result result = chunks.run([&](std::int64_t first, std::int64_t count) {
      for (std::int64_t chunk = first; chunk < first + count; ++chunk) {
        handed.push_back(chunk);
        if (!scheduler->queueDelivery(chunk + 1)) return Result{Fault::IO, 0};
        // Further than the window, so that either may hold a chunk back.
        released.store(chunk + 2 * WINDOW);
        scheduler->release(chunk + 2 * WINDOW);
        if (chunk == LAST) {
          scheduler->endAt(LAST + 1);
          break;
        }
      }
      return Result{};
    });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(early.load(), 0) << "chunks taken before their release or their room";
    EXPECT_EQ(deliveredOutOfTurn.load(), 0) << "batches delivered out of order or two at once";
    ASSERT_EQ(static_cast<std::int64_t>(handed.size()), LAST + 1);
    for (std::int64_t chunk = 0; chunk <= LAST; ++chunk) {
      EXPECT_EQ(handed[static_cast<std::size_t>(chunk)], chunk);
      EXPECT_EQ(doneTimes[static_cast<std::size_t>(chunk)].load(), 1) << "chunk " << chunk;
    }
    EXPECT_EQ(delivered.load(), LAST + 1) << "every batch queued is delivered on return";
    EXPECT_EQ(chunks.delivered(), LAST + 1);
  }
  overrideUsableCoresForTesting(0);
}

}  // namespace
}  // namespace zep
