// SPDX-License-Identifier: MIT
// The threads of a pass: never more than the cores the process may run on,
// whatever ZEP_THREADS or the caller asks for; and when threads are refused,
// from the first one or part way, a chunked restore gives the same bytes on
// the threads it gets, the calling thread alone in the end.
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

#include "decode/archive_restore.h"
#include "decode/windowed_decoding.h"
#include "common/memory_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "threads/worker_pool.h"

namespace zep {
namespace {

using test::Bytes;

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

// A chunked restore on four threads, restored by whatever threads it gets.
Bytes restoredOnFourThreads(const Bytes& archive, Result& result) {
  DecodeSettings chunked;
  chunked.chunking = DecodeSettings::Chunking::ALWAYS;
  chunked.threads = 4;
  chunked.geometry = ChunkGeometry{3000, 4};
  MemorySource source(archive);
  MemorySink restored;
  result = restoreArchive(source, restored, {}, chunked);
  return std::move(restored.bytes);
}

TEST(ChunkedRestoreThreads, RefusedThreadsRestoreTheSameBytes) {
  if (usableCores() < 4) GTEST_SKIP() << "fewer than four cores: the helpers would be fewer anyway";
  const Bytes input = test::text(1 << 20, 3);
  const Bytes archive = test::buildArchive(input);
  // None: the calling thread alone; one: a decoding helper and no writing
  // thread; two: the writing thread and a decoding helper; all three.
  for (const int allowed : {0, 1, 2, 3}) {
    limitThreadStartsForTesting(allowed);
    Result result;
    const Bytes restored = restoredOnFourThreads(archive, result);
    limitThreadStartsForTesting(-1);
    EXPECT_TRUE(result.ok()) << allowed << " thread starts allowed";
    EXPECT_TRUE(restored == input) << allowed << " thread starts allowed";
  }
}

TEST(ChunkedRestoreThreads, ThreadsThatCannotBeStartedAreDoneWithout) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user with a process limit";
  const Bytes input = test::text(256 * 1024, 5);
  const Bytes archive = test::buildArchive(input);
  // In a child that may have no second thread: a pool gets no helper, its
  // job runs on the calling thread alone, and a chunked restore on four
  // threads restores every byte there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit one{1, 1};
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(3);
    int shares = 0;
    WorkerPool pool(4);
    pool.run([&](int) { ++shares; });
    Result result;
    const bool restoredAll = restoredOnFourThreads(archive, result) == input && result.ok();
    ::_exit(pool.helpers() == 0 && shares == 1 && restoredAll ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the limit could not be set; 1: threads were started or bytes lost";
}

}  // namespace
}  // namespace zep
