// The threads of a pass: never more than the cores the process may run on,
// whatever ZEP_THREADS or the caller asks for; the chunked decoding's crew
// runs every task of every batch exactly once, with workers and without;
// and when threads are refused, the calling thread does all the work.
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "threads/decode_crew.h"
#include "decode/fast_decoding.h"
#include "threads/helper_threads.h"

namespace zep {
namespace {

// Sets or clears ZEP_THREADS for one scope.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("ZEP_THREADS")) old_ = old;
    if (value) {
      ::setenv("ZEP_THREADS", value->c_str(), 1);
    } else {
      ::unsetenv("ZEP_THREADS");
    }
  }
  ~ThreadsVariable() {
    if (old_) {
      ::setenv("ZEP_THREADS", old_->c_str(), 1);
    } else {
      ::unsetenv("ZEP_THREADS");
    }
  }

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

TEST(ThreadBudget, AProcessBoundToOneCoreDecodesOnOne) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const auto cores = static_cast<int>(usableCores());
  int asked = 0;
  {
    const ThreadsVariable variable(std::string("8"));
    asked = threadsForPass(8, MAX_DECODE_THREADS);
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(asked, 1);
}

// The fuzz targets' way to their threads on one core: the override stands
// for the affinity until it is lifted, ZEP_THREADS and the caller's limit
// still hold below it.
TEST(ThreadBudget, AnOverrideGivesThreadsOnOneCore) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const ThreadsVariable variable(std::nullopt);
  overrideUsableCoresForTesting(3);
  const unsigned overridden = usableCores();
  const int preferred = threadsForPass(0, MAX_DECODE_THREADS);
  const int limited = threadsForPass(2, MAX_DECODE_THREADS);
  overrideUsableCoresForTesting(0);
  const unsigned lifted = usableCores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(overridden, 3u);
  EXPECT_EQ(preferred, 3);
  EXPECT_EQ(limited, 2);
  EXPECT_EQ(lifted, 1u);
}

// Runs batches through a crew and counts how often each task ran.
void expectEveryTaskOnce(int workers) {
  constexpr int TASKS = 40;
  std::vector<std::atomic<int>> runs(DecodeCrew::SLOTS * TASKS);
  DecodeCrew crew(workers, [&](int slot, int task) { ++runs[static_cast<std::size_t>(slot * TASKS + task)]; });
  for (int round = 0; round < 25; ++round) {
    const int slot = round % DecodeCrew::SLOTS;
    crew.publish(slot, 1 + round % TASKS, round % 3 == 0);
    if (round >= 1) crew.complete((round - 1) % DecodeCrew::SLOTS);
  }
  crew.complete(24 % DecodeCrew::SLOTS);
  std::vector<int> expected(runs.size(), 0);
  for (int round = 0; round < 25; ++round) {
    for (int task = 0; task < 1 + round % TASKS; ++task) ++expected[static_cast<std::size_t>((round % DecodeCrew::SLOTS) * TASKS + task)];
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].load(), expected[k]) << "slot " << k / TASKS << ", task " << k % TASKS << ", " << workers << " workers";
  }
}

TEST(DecodeCrew, EveryTaskRunsOnceWithWorkersOrWithout) {
  for (const int workers : {0, 1, 3}) expectEveryTaskOnce(workers);
}

TEST(DecodeCrew, RefusedThreadsAreDoneWithout) {
  for (const int allowed : {0, 1}) {
    limitThreadStartsForTesting(allowed);
    std::atomic<int> ran{0};
    {
      DecodeCrew crew(4, [&](int, int) { ++ran; });
      EXPECT_EQ(crew.workers(), allowed);
      crew.publish(0, 10);
      crew.publish(1, 5, true);
      crew.complete(0);
      crew.complete(1);
    }
    limitThreadStartsForTesting(-1);
    EXPECT_EQ(ran.load(), 15) << allowed << " threads allowed";
  }
}

TEST(DecodeCrew, ThreadsThatCannotBeStartedAreDoneWithout) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user with a process limit";
  // In a child that may have no second thread: the crew starts none, and the
  // calling thread runs every task.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit one{1, 1};
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(3);
    int ran = 0;
    DecodeCrew crew(4, [&](int, int) { ++ran; });
    crew.publish(0, 10);
    crew.complete(0);
    ::_exit(crew.workers() == 0 && ran == 10 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the limit could not be set; 1: threads were started or tasks lost";
}

}  // namespace
}  // namespace zep
