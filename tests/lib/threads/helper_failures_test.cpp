// SPDX-License-Identifier: MIT
// Memory that runs out on a helper thread (a sink or a source failing with
// ENOMEM there): the failure comes back to the calling thread as the run's
// result, NO_MEMORY, once the helpers are done with, as if it had been met
// there. The restore's writing threads (the windowed and the chunked
// decoding's), the workers of the counting and coding passes, and the whole
// restore around them.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "decode/archive_restore.h"
#include "threads/background_writer.h"
#include "threads/worker_pool.h"
#include "common/memory_io.h"
#include "encode/parallel_coding.h"
#include "tests/support/thread_seam.h"
#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"

namespace zep {
namespace {

using test::Bytes;

// A sink whose writes run out of memory off the thread that made it.
class RunsOutOffItsThread final : public ByteSink {
 public:
  std::atomic<bool> ranOut{false};

 protected:
  int put(const std::uint8_t*, std::size_t) override {
    if (std::this_thread::get_id() == owner_) return 0;
    ranOut = true;
    return ENOMEM;
  }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

TEST(HelperFailures, AWriteThatRunsOutOnTheWritersThreadIsSeenAtTheNextWait) {
  RunsOutOffItsThread sink;
  BackgroundWriter writer(sink, 4096);
  if (!writer.writesOnOwnThread()) GTEST_SKIP() << "a single core: the caller writes";
  std::memset(writer.buffer(), 'a', 4096);
  writer.submit(4096);
  writer.submit(4096);
  writer.finish();
  EXPECT_EQ(writer.error(), ENOMEM);
  EXPECT_TRUE(sink.ranOut.load()) << "the write ran on the writer's thread";
}

TEST(HelperFailures, AChunkedRestoreWhoseWritingThreadRunsOutEndsOutOfMemory) {
  const Bytes input = test::text(1 << 20, 4);
  const Bytes archive = test::buildArchive(input);
  DecodeSettings chunked;
  chunked.chunking = DecodeSettings::Chunking::ALWAYS;
  chunked.threads = 4;
  chunked.geometry = ChunkGeometry{3000, 4};
  if (static_cast<int>(usableCores()) < 3) GTEST_SKIP() << "fewer than three cores: no writing thread";
  MemorySource source(archive);
  RunsOutOffItsThread sink;
  EXPECT_EQ(restoreArchive(source, sink, {}, chunked).fault, Fault::NO_MEMORY);
  EXPECT_TRUE(sink.ranOut.load()) << "the write ran on the writing thread";
}

// An input whose reads run out of memory from chunk `failingChunk` on, as a
// worker's buffer would. The calling thread codes chunks too; with
// `helpersOnly` only a helper's read runs out, and the calling thread's reads
// take a while, so that the helpers get to chunks of their own.
class RunsOutAtChunk final : public ByteSource {
 public:
  RunsOutAtChunk(const Bytes& bytes, std::int64_t failingChunk, bool helpersOnly = false)
      : bytes_(bytes), failingChunk_(failingChunk), helpersOnly_(helpersOnly) {}
  int readAt(std::uint8_t* buffer, std::size_t size, std::int64_t offset) const override {
    const bool helper = std::this_thread::get_id() != owner_;
    // The calling thread holds back until a helper has met the failing
    // chunk (they take chunks while it waits), however the threads are
    // scheduled; a run whose helpers never come fails the test after the
    // wait rather than hanging it.
    if (helpersOnly_ && !helper && offset / CHUNK_BYTES >= failingChunk_) {
      // The helpers took every chunk before it while it was held up: this
      // run cannot show a helper's failure, and the test makes another.
      callerTookTheFailingChunk = true;
    } else if (helpersOnly_ && !helper) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!offWorker.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (offset / CHUNK_BYTES >= failingChunk_ && (helper || !helpersOnly_)) {
      if (helper) offWorker = true;
      return ENOMEM;
    }
    std::memcpy(buffer, bytes_.data() + offset, size);
    return 0;
  }
  mutable std::atomic<bool> offWorker{false};
  mutable std::atomic<bool> callerTookTheFailingChunk{false};

 protected:
  int take(std::uint8_t*, std::size_t, std::size_t& got) override {
    got = 0;
    return 0;
  }
  int restart() override { return 0; }

 private:
  const Bytes& bytes_;
  std::int64_t failingChunk_;
  bool helpersOnly_;
  std::thread::id owner_ = std::this_thread::get_id();
};

TEST(HelperFailures, PassWorkersThatRunOutEndThePassOutOfMemory) {
  // Helpers whatever the CPU mask: the failures to be carried are theirs.
  overrideUsableCoresForTesting(4);
  const std::int64_t length = CHUNK_BYTES * 12 + 5;
  const Bytes input = test::skewed(static_cast<std::size_t>(length), 4, 0.1);
  PackedCodeTable codes{};
  for (int v = 0; v < 256; ++v) codes[static_cast<std::size_t>(v)] = packCode(static_cast<std::uint64_t>(v), 9);
  // Whether each pass's failure was carried from a helper at least once.
  bool countCarried = false;
  bool encodeCarried = false;
  // The first chunk of all, one of a later worker's, the last one.
  for (const std::int64_t failing : {std::int64_t{0}, std::int64_t{6}, std::int64_t{12}}) {
    SCOPED_TRACE("reads fail from chunk " + std::to_string(failing));
    // Both passes: from whichever thread the read runs out, and from a
    // helper's.
    // A run on a loaded machine whose helpers took all chunks before the
    // calling thread's first gives the failing chunk to the calling thread:
    // a helper's failure is then tried again. Under an emulator on two cores
    // the calling thread may take the first chunk in every run, so the
    // helpers' failures are asked of each pass once over the three chunks.
    const auto helpersFail = [&](const std::function<Result(const RunsOutAtChunk&)>& run) {
      for (int attempt = 0; attempt < 10; ++attempt) {
        const RunsOutAtChunk source(input, failing, true);
        const Result result = run(source);
        if (source.callerTookTheFailingChunk.load() && !source.offWorker.load()) continue;
        EXPECT_EQ(result.fault, Fault::NO_MEMORY) << "a helper's failure comes back on the calling thread";
        EXPECT_TRUE(source.offWorker.load());
        return true;
      }
      return false;
    };
    const auto count = [&](const RunsOutAtChunk& source) {
      ByteCounts counts{};
      return countInParallel(source, length, ParallelPlan{4}, nullptr, [](std::int64_t) {}, counts);
    };
    const auto encode = [&](const RunsOutAtChunk& source) {
      MemorySink sink;
      BitContainer container;
      EncodedInput encoded;
      return encodeInParallel(source, length, codes, 9, ParallelPlan{4}, nullptr, container, sink,
                              [](const CodedPoints&) {}, [] {}, encoded);
    };
    const std::pair<std::function<Result(const RunsOutAtChunk&)>, bool*> passes[] = {{count, &countCarried},
                                                                                    {encode, &encodeCarried}};
    for (const auto& [run, carried] : passes) {
      const RunsOutAtChunk anyThread(input, failing);
      EXPECT_EQ(run(anyThread).fault, Fault::NO_MEMORY);
      if (helpersFail(run)) *carried = true;
    }
  }
  EXPECT_TRUE(countCarried) << "the calling thread took the failing chunk in every run of the count";
  EXPECT_TRUE(encodeCarried) << "the calling thread took the failing chunk in every run of the coding";
  overrideUsableCoresForTesting(0);
}

// A sink that runs out of memory at its `failingWrite`th write, on whatever
// thread that comes.
class RunsOutAtWrite final : public ByteSink {
 public:
  explicit RunsOutAtWrite(int failingWrite) : left_(failingWrite) {}

 protected:
  int put(const std::uint8_t*, std::size_t) override { return left_.fetch_sub(1) <= 0 ? ENOMEM : 0; }

 private:
  std::atomic<int> left_;
};

TEST(HelperFailures, ARestoreWhoseWritesRunOutEndsOutOfMemory) {
  const Bytes input = test::text(3 << 20, 8);
  const Bytes archive = test::buildArchive(input);
  struct Way {
    const char* name;
    DecodeSettings settings;
  };
  DecodeSettings windowed;
  windowed.chunking = DecodeSettings::Chunking::NEVER;
  DecodeSettings chunked;
  chunked.chunking = DecodeSettings::Chunking::ALWAYS;
  chunked.threads = 4;
  DecodeSettings alone = chunked;
  alone.threads = 1;
  const std::vector<Way> ways = {{"windowed", windowed}, {"chunked on four threads", chunked}, {"chunked on one", alone}};
  for (const Way& way : ways) {
    for (const int failingWrite : {0, 3}) {
      SCOPED_TRACE(std::string(way.name) + ", write " + std::to_string(failingWrite) + " fails");
      MemorySource source(archive);
      RunsOutAtWrite sink(failingWrite);
      EXPECT_EQ(restoreArchive(source, sink, {}, way.settings).fault, Fault::NO_MEMORY);
    }
  }
}

}  // namespace
}  // namespace zep
