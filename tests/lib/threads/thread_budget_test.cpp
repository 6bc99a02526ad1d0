// SPDX-License-Identifier: MIT
// The thread budget: how many threads the pool, the passes and the restore's
// writing thread take on a given count of cores, never more than the cores
// the process may run on, whatever ZEP_THREADS or the caller asks for; and
// the core override the fuzz targets use on a machine of one core.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/memory_io.h"
#include "decode/windowed_decoding.h"
#include "encode/parallel_coding.h"
#include "tests/support/cpu_mask.h"
#include "tests/support/environment.h"
#include "tests/support/thread_seam.h"
#include "threads/background_writer.h"
#include "threads/worker_pool.h"

namespace zep {
namespace {

// Sets or clears ZEP_THREADS for one scope.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("ZEP_THREADS")) old_ = old;
    test::setEnvironmentVariable("ZEP_THREADS", value);
  }
  ~ThreadsVariable() { test::setEnvironmentVariable("ZEP_THREADS", old_); }

 private:
  std::optional<std::string> old_;
};

TEST(ThreadBudget, TheVariableChoosesUpToTheCores) {
  const int cores = static_cast<int>(usableCores());
  ASSERT_GE(cores, 1);
  EXPECT_LE(cores, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  struct Case {
    std::optional<std::string> value;
    int threads;
  };
  const int chosen = std::min(cores, MAX_DECODE_THREADS);
  const std::vector<Case> cases = {
      {std::nullopt, chosen},     {"", chosen},    {"1", 1},         {"2", std::min(2, cores)},
      {"1000", cores},            {"0", chosen},   {"-3", chosen},   {"four", chosen},
      {"3x", chosen},
  };
  for (const Case& c : cases) {
    const ThreadsVariable variable(c.value);
    EXPECT_EQ(threadsForPass(0, MAX_DECODE_THREADS), c.threads) << "ZEP_THREADS=" << c.value.value_or("(unset)");
    // The caller's limit holds against the variable too.
    EXPECT_EQ(threadsForPass(2, MAX_DECODE_THREADS), std::min(c.threads, 2)) << "ZEP_THREADS=" << c.value.value_or("(unset)");
  }
}

TEST(ThreadBudget, TheCallersLimitAndThePreferenceStayWithinTheCores) {
  const ThreadsVariable variable(std::nullopt);
  const int cores = static_cast<int>(usableCores());
  struct Case {
    int allowed, preferred, threads;
  };
  const std::vector<Case> cases = {
      {0, 1, 1},         {0, 4, std::min(4, cores)}, {3, 6, std::min(3, cores)}, {100, 6, std::min(6, cores)},
      {0, 1000, cores},  {1, 6, 1},                  {0, 0, 1},                  {-2, 2, std::min(2, cores)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threadsForPass(c.allowed, c.preferred), c.threads) << c.allowed << ", " << c.preferred;
  }
}

// Every user of the budget, bound to one, two and three CPUs: ZEP_THREADS
// asks for more than there are and gets the cores, a pool asked for 16
// helpers gets the cores beside the caller and runs each share once, the
// passes plan for the cores, and the restore writes on a thread of its own
// only with a second core and a pass allowed more than one thread.
TEST(ThreadBudget, EveryCountStaysWithinTheCores) {
  const std::int64_t large = CHUNK_BYTES * 64;
  for (const int cores : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(cores) + " cores");
    const bool bound = test::onCpus(cores, [&] {
      EXPECT_EQ(usableCores(), static_cast<unsigned>(cores));
      {
        const ThreadsVariable variable(std::string("8"));
        EXPECT_EQ(threadsForPass(8, MAX_DECODE_THREADS), cores);
      }
      WorkerPool pool(16);
      EXPECT_EQ(pool.helpers(), cores - 1);
      std::vector<std::atomic<int>> ran(static_cast<std::size_t>(pool.helpers() + 1));
      pool.run([&](int thread) { ++ran[static_cast<std::size_t>(thread)]; });
      for (const std::atomic<int>& share : ran) EXPECT_EQ(share.load(), 1);
      EXPECT_EQ(ParallelPlan::forLength(large).threads, cores);
      MemorySink sink;
      const BackgroundWriter writer(sink, 64);
      EXPECT_EQ(writer.writesOnOwnThread(), cores >= 2);
      // A pass held to one thread (zep -j with as many files as cores)
      // writes on the caller's.
      const BackgroundWriter held(sink, 64, 1);
      EXPECT_FALSE(held.writesOnOwnThread());
    });
    if (!bound) {
      if (cores == 1) FAIL() << "cannot bind the test to one CPU";
      GTEST_SKIP() << "fewer than " << cores << " CPUs";
    }
  }
}

// The fuzz targets' way to their threads on one core: the override stands
// for the affinity until it is lifted, ZEP_THREADS and the caller's limit
// still hold below it.
TEST(ThreadBudget, AnOverrideGivesThreadsOnOneCore) {
  unsigned overridden = 0;
  int preferred = 0;
  int limited = 0;
  unsigned lifted = 0;
  ASSERT_TRUE(test::onCpus(1, [&] {
    const ThreadsVariable variable(std::nullopt);
    overrideUsableCoresForTesting(3);
    overridden = usableCores();
    preferred = threadsForPass(0, MAX_DECODE_THREADS);
    limited = threadsForPass(2, MAX_DECODE_THREADS);
    overrideUsableCoresForTesting(0);
    lifted = usableCores();
  }));
  EXPECT_EQ(overridden, 3u);
  EXPECT_EQ(preferred, 3);
  EXPECT_EQ(limited, 2);
  EXPECT_EQ(lifted, 1u);
}

}  // namespace
}  // namespace zep
