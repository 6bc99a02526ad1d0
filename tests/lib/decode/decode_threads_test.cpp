// SPDX-License-Identifier: MIT
// When threads are refused, from the first one or part way, a chunked
// restore gives the same bytes on the threads it gets, the calling thread
// alone in the end. (How many it asks for: thread_budget_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "decode/archive_restore.h"
#include "decode/windowed_decoding.h"
#include "common/memory_io.h"
#include "tests/support/thread_seam.h"
#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/no_threads_child.h"
#include "threads/worker_pool.h"

namespace zep {
namespace {

using test::Bytes;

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
  const Bytes input = test::text(256 * 1024, 5);
  const Bytes archive = test::buildArchive(input);
  // In a child that may have no second thread: a pool gets no helper, its
  // job runs on the calling thread alone, and a chunked restore on four
  // threads restores every byte there.
  std::string whyNot;
  const std::optional<bool> doneWithout = test::inChildWithoutThreads(
      [&] {
        int shares = 0;
        WorkerPool pool(4);
        pool.run([&](int) { ++shares; });
        Result result;
        const bool restoredAll = restoredOnFourThreads(archive, result) == input && result.ok();
        return pool.helpers() == 0 && shares == 1 && restoredAll;
      },
      whyNot);
  if (!doneWithout) GTEST_SKIP() << whyNot;
  EXPECT_TRUE(*doneWithout) << "threads were started or bytes lost";
}

}  // namespace
}  // namespace zep
