// SPDX-License-Identifier: MIT
// The worker pool: every thread's share of every job runs exactly once, on
// the thread it is numbered for; a pool whose threads are refused, from the
// first one or part way, runs its jobs on the calling thread alone or on the
// helpers it got; and what a share throws comes back on the calling thread
// once, with the pool ready for its next job. (How many helpers the cores
// allow: thread_budget_test.cpp.)
#include <gtest/gtest.h>


#include <atomic>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/thread_seam.h"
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

TEST(WorkerPool, AShareThatThrowsComesBackOnTheCallingThreadOnce) {
  // Helpers on any machine, one core too.
  overrideUsableCoresForTesting(3);
  WorkerPool pool(2);
  overrideUsableCoresForTesting(0);
  ASSERT_EQ(pool.helpers(), 2);
  std::atomic<int> finished{0};
  EXPECT_THROW(pool.run([&](int thread) {
    if (thread == 1) throw std::bad_alloc();
    ++finished;
  }),
               std::bad_alloc);
  EXPECT_EQ(finished.load(), pool.helpers()) << "the other shares still ran to their end";
  // The next job starts clean.
  EXPECT_NO_THROW(pool.run([](int) {}));
  // The calling thread's own exception goes on once the helpers are done.
  std::atomic<int> helpersDone{0};
  EXPECT_THROW(pool.run([&](int thread) {
    if (thread == 0) throw std::bad_alloc();
    ++helpersDone;
  }),
               std::bad_alloc);
  EXPECT_EQ(helpersDone.load(), pool.helpers());
}

}  // namespace
}  // namespace zep
