// SPDX-License-Identifier: MIT
// No thread to be had never stops a run: with thread starts refused from the
// first one, or after some workers have started, the counting and coding
// passes and the restore's writer do the work on the calling thread with the
// same result (how many are planned: thread_budget_test.cpp), and
// a restore whose bytes fit one output buffer starts no writing thread; and
// what runs out in the system (memory, a resource) ends the run through its
// failure report rather than an abort.
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "encode/parallel_coding.h"
#include "decode/archive_restore.h"
#include "threads/background_writer.h"
#include "threads/worker_pool.h"
#include "common/memory_io.h"
#include "shared/console/console.h"
#include "shared/stop/run_stop.h"
#include "tests/support/thread_seam.h"
#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/screen_text.h"

namespace zep {
namespace {


using test::Bytes;

// For the tests' scope, only `allowed` thread starts succeed.
struct ThreadStartLimit {
  explicit ThreadStartLimit(int allowed) { limitThreadStartsForTesting(allowed); }
  ~ThreadStartLimit() { limitThreadStartsForTesting(-1); }
};

struct PassResult {
  ByteCounts counts{};
  std::vector<std::uint8_t> stream;
  std::vector<std::pair<std::int64_t, std::uint64_t>> points;
  BitContainer tail;
  std::uint64_t codeBits = 0;
};

PassResult runPasses(const ByteSource& file, std::int64_t length, const PackedCodeTable& codes, int maxLength,
                     const ParallelPlan& plan) {
  PassResult result;
  EXPECT_TRUE(countInParallel(file, length, plan, nullptr, [](std::int64_t) {}, result.counts).ok());
  MemorySink sink;
  EncodedInput encoded;
  EXPECT_TRUE(encodeInParallel(
                  file, length, codes, maxLength, plan, nullptr, result.tail, sink,
                  [&](const CodedPoints& chunk) {
                    for (std::size_t k = 0; k < chunk.count; ++k) result.points.emplace_back(chunk.bytesAt(k), chunk.bitsBefore + chunk.pointBits[k]);
                  }, [] {},
                  encoded)
                  .ok());
  result.codeBits = encoded.codeBits;
  result.stream = std::move(sink.bytes);
  return result;
}

TEST(HelperThreads, PassesWithThreadsRefusedGiveWhatOneThreadGives) {
  const std::int64_t length = CHUNK_BYTES * 9 + 77;
  const Bytes input = test::skewed(static_cast<std::size_t>(length), 3, 0.05);
  test::TempDir dir;
  test::writeFile(dir.file("in"), input);
  File opened = test::openForReading(dir.file("in"));
  const FileSource file(opened);
  PackedCodeTable codes{};
  for (int v = 0; v < 256; ++v) codes[static_cast<std::size_t>(v)] = packCode(static_cast<std::uint64_t>(v), 1 + v % 20);
  const int maxLength = 20;
  const PassResult expected = runPasses(file, length, codes, maxLength, ParallelPlan{1});

  // None at all, one of four, three of four: those that started have begun
  // on their chunks when the next one is refused.
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(allowed) + " thread starts allowed");
    const ThreadStartLimit limit(allowed);
    const PassResult got = runPasses(file, length, codes, maxLength, ParallelPlan{4});
    EXPECT_EQ(got.counts, expected.counts);
    EXPECT_EQ(got.stream, expected.stream);
    EXPECT_EQ(got.points, expected.points);
    EXPECT_EQ(got.tail.bits, expected.tail.bits);
    EXPECT_EQ(got.tail.count, expected.tail.count);
    EXPECT_EQ(got.codeBits, expected.codeBits);
  }
}

// A sink that keeps what it is given, and can be made to fail.
class RecordingSink final : public ByteSink {
 public:
  Bytes bytes;
  std::int64_t failAfter = -1;

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    if (failAfter >= 0 && static_cast<std::int64_t>(bytes.size() + size) > failAfter) return ENOSPC;
    bytes.insert(bytes.end(), data, data + size);
    return 0;
  }
};

TEST(HelperThreads, WriterWithoutItsThreadWritesAtEachHandOver) {
  const ThreadStartLimit limit(0);
  RecordingSink sink;
  BackgroundWriter writer(sink, 64);
  EXPECT_FALSE(writer.writesOnOwnThread());
  Bytes expected;
  for (int round = 0; round < 5; ++round) {
    const std::size_t used = static_cast<std::size_t>(10 + round * 13);
    for (std::size_t i = 0; i < used; ++i) writer.buffer()[i] = static_cast<std::uint8_t>(round * 50 + i);
    expected.insert(expected.end(), writer.buffer(), writer.buffer() + used);
    writer.submit(used);
    EXPECT_EQ(sink.bytes, expected) << "written at once, round " << round;
  }
  writer.finish();
  EXPECT_EQ(sink.bytes, expected);

  // A failing write is seen at the hand-over itself.
  RecordingSink full;
  full.failAfter = 100;
  BackgroundWriter refused(full, 64);
  refused.submit(64);
  EXPECT_EQ(refused.error(), 0);
  refused.submit(64);
  ASSERT_NE(refused.error(), 0) << "the second hand-over passes the room left";
  EXPECT_EQ(refused.error(), ENOSPC) << "the sink's own error comes back";
}

TEST(HelperThreads, CompressionAndRestoreWithoutThreads) {
  const Bytes input = test::skewed(static_cast<std::size_t>(CHUNK_BYTES * 6 + 5), 8, 0.05);
  const test::MemoryCompression plain = test::compressInMemory(input);
  for (const int allowed : {0, 2}) {
    SCOPED_TRACE(std::to_string(allowed) + " thread starts allowed");
    const ThreadStartLimit limit(allowed);
    const test::MemoryCompression fast = test::compressThroughFile(input);
    EXPECT_EQ(fast.archive, plain.archive);
    EXPECT_TRUE(fast.console->screen.cells() == plain.console->screen.cells()) << "screens differ";

    MemorySource source(plain.archive);
    MemorySink restored;
    EXPECT_TRUE(restoreArchive(source, restored).ok());
    EXPECT_EQ(restored.bytes, input);
  }
}

// For the tests' scope, usableCores() gives `cores` whatever the CPU mask.
struct CoresOverride {
  explicit CoresOverride(unsigned cores) { overrideUsableCoresForTesting(cores); }
  ~CoresOverride() { overrideUsableCoresForTesting(0); }
};

// The writing thread and the caller sleep for each other at every hand-over:
// every byte arrives in order, each sleep is ended by a wake-up (not by the
// sleep's own look again), and a write that fails ends the caller's wait.
TEST(HelperThreads, WriterOnItsThreadWakesEveryWaitAndKeepsOrder) {
  const CoresOverride twoCores(2);
  // A waker that a busy machine leaves unscheduled past a sleeper's look
  // again reads as a lost wake-up too, in one run; a wake-up that the code
  // loses shows in every run.
  std::uint64_t lost = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    RecordingSink sink;
    const WakeupCounts before = wakeupCountsForTesting();
    {
      BackgroundWriter writer(sink, 256);
      ASSERT_TRUE(writer.writesOnOwnThread());
      Bytes expected;
      for (int round = 0; round < 300; ++round) {
        const std::size_t used = static_cast<std::size_t>(1 + round % 256);
        for (std::size_t i = 0; i < used; ++i) writer.buffer()[i] = static_cast<std::uint8_t>(round * 7 + i);
        expected.insert(expected.end(), writer.buffer(), writer.buffer() + used);
        writer.submit(used);
      }
      writer.finish();
      EXPECT_EQ(writer.error(), 0);
      EXPECT_EQ(sink.bytes, expected);
    }
    lost = wakeupCountsForTesting().lostWakeups - before.lostWakeups;
    if (lost == 0) break;
  }
  EXPECT_EQ(lost, 0u) << "every sleeper was woken, in one of three runs";

  RecordingSink full;
  full.failAfter = 100;
  BackgroundWriter refused(full, 64);
  for (int round = 0; round < 4; ++round) refused.submit(64);
  refused.finish();
  EXPECT_EQ(refused.error(), ENOSPC) << "the sink's own error comes back";
  EXPECT_EQ(full.bytes.size(), 64u) << "nothing written past the failure";
}

TEST(HelperThreads, ARestoreStartsItsWritingThreadOnlyForMoreThanOneBuffer) {
  const CoresOverride twoCores(2);
  DecodeSettings windowed;
  windowed.chunking = DecodeSettings::Chunking::NEVER;
  struct Case {
    std::size_t bytes;
    bool threadStarted;
  };
  // The output buffer holds 256 KiB: what fits goes out in one hand-over at
  // the end, with nothing to decode beside it.
  for (const Case& c : std::vector<Case>{{100 * 1024, false}, {256 * 1024, false}, {1024 * 1024, true}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    const Bytes input = test::text(c.bytes, 4);
    const Bytes archive = test::buildArchive(input);
    const ThreadStartLimit limit(1);
    MemorySource source(archive);
    MemorySink restored;
    ASSERT_TRUE(restoreArchive(source, restored, {}, windowed).ok());
    EXPECT_EQ(restored.bytes, input);
    // The one start allowed is still there unless the restore took it.
    const WorkerPool probe(1);
    EXPECT_EQ(probe.helpers(), c.threadStarted ? 0 : 1);
  }
}

TEST(HelperThreads, WhatRunsOutIsReportedAsAFailure) {
  struct Case {
    const char* title;
    std::function<void()> runOut;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"memory", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"memory, as the system says it",
       [] { throw std::system_error(std::make_error_code(std::errc::not_enough_memory)); }, "Out of memory"},
      {"file descriptors", [] { throw std::system_error(EMFILE, std::generic_category()); }, "Too many files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TerminalSettings nowhere;
    nowhere.outputFd = -1;
    Console console(nowhere);
    bool unwound = false;
    const int status = runGuarded(console, [&](Console& con) {
      struct Cleanup {
        bool& done;
        ~Cleanup() { done = true; }
      } cleanup{unwound};
      con.writeText("Working...", false);
      c.runOut();
      return EXIT_FINISHED;
    });
    EXPECT_EQ(status, EXIT_FAILED);
    EXPECT_TRUE(unwound) << "the run's own clean-up ran";
    EXPECT_EQ(test::rowText(console.screen, 1), "Working...");
    EXPECT_EQ(test::rowText(console.screen, 2), c.message);
  }
}

}  // namespace
}  // namespace zep
