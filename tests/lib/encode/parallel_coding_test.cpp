// SPDX-License-Identifier: MIT
// The threaded counting and coding passes give exactly what one thread gives:
// the same counts, the same bit stream, the same progress points, for sizes
// around the chunk boundaries and codes up to 41 bits, for every thread
// count up to 9 and chunks that end on every bit of a byte, whether the
// chunks are placed by the counts the counting pass kept or measured anew.
// A chunk whose codes no longer take the bits its counts gave is a changed
// input.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "encode/parallel_coding.h"
#include "common/memory_io.h"
#include "threads/worker_pool.h"
#include "tests/support/thread_seam.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

struct Point {
  std::int64_t bytesDone;
  std::uint64_t codeBits;
};

struct Encoded {
  std::vector<std::uint8_t> bytes;
  std::vector<Point> points;
  BitContainer tail;
};

// Codes of 1 to `longest` bits.
PackedCodeTable makeCodes(std::mt19937& random, int longest, int& maxLength) {
  PackedCodeTable codes{};
  maxLength = 0;
  for (int v = 0; v < 256; ++v) {
    const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(longest));
    const std::uint64_t bits = (std::uint64_t{random()} << 32 | random()) & ((std::uint64_t{1} << length) - 1);
    codes[static_cast<std::size_t>(v)] = packCode(bits, length);
    maxLength = std::max(maxLength, length);
  }
  return codes;
}

Encoded encodeOnce(const std::vector<std::uint8_t>& input, const PackedCodeTable& codes, int maxLength, BitContainer start) {
  Encoded result;
  result.bytes.resize(input.size() * MAX_CODE_BITS / 8 + 64);
  std::size_t written = 0;
  for (std::size_t at = 0; at < input.size(); at += 1024) {
    const std::size_t piece = std::min<std::size_t>(1024, input.size() - at);
    written += encodeBytes(input.data() + at, piece, codes, maxLength, start, result.bytes.data() + written);
    if (piece == 1024) result.points.push_back({static_cast<std::int64_t>(at + 1024), 0});
  }
  result.bytes.resize(written);
  result.tail = start;
  return result;
}

struct Points {
  std::vector<Point> all;
  std::function<void(const CodedPoints&)> collect() {
    return [this](const CodedPoints& chunk) {
      for (std::size_t k = 0; k < chunk.count; ++k) all.push_back({chunk.bytesAt(k), chunk.bitsBefore + chunk.pointBits[k]});
    };
  }
};

// Codes where value 0 takes 8 bits and value 1 one bit; the rest 2 to 12.
PackedCodeTable residueCodes(std::mt19937& random, int& maxLength) {
  PackedCodeTable codes = makeCodes(random, 12, maxLength);
  codes[0] = packCode(0xA5, 8);
  codes[1] = packCode(1, 1);
  for (std::size_t v = 2; v < codes.size(); ++v) {
    if (packedLength(codes[v]) == 1) codes[v] = packCode(2, 2);
  }
  maxLength = std::max(maxLength, 8);
  return codes;
}

// Random bytes whose chunk k ends on bit (start + k) % 8 of a byte, for
// `start` the bits the stream begins with: each chunk ends in eight bytes of
// value 0 (8 bits each), of which as many become value 1 (1 bit) as bring
// its length to the residue wanted.
std::vector<std::uint8_t> inputEndingOnEveryResidue(std::mt19937& random, const PackedCodeTable& codes,
                                                    std::int64_t size, unsigned start) {
  std::vector<std::uint8_t> input(static_cast<std::size_t>(size));
  for (auto& b : input) b = static_cast<std::uint8_t>(2 + random() % 254);
  std::uint64_t streamBits = start;
  for (std::int64_t first = 0; first < size; first += CHUNK_BYTES) {
    const auto end = static_cast<std::size_t>(std::min(size, first + CHUNK_BYTES));
    const auto chunk = static_cast<std::uint64_t>(first / CHUNK_BYTES);
    std::uint64_t bits = 0;
    for (std::size_t i = static_cast<std::size_t>(first); i + 8 < end; ++i) bits += static_cast<std::uint64_t>(packedLength(codes[input[i]]));
    const std::uint64_t wanted = (start + chunk + 1) % 8;
    const std::uint64_t ones = (wanted + 16 - (streamBits + bits) % 8) % 8;
    for (std::size_t k = 0; k < 8; ++k) input[end - 8 + k] = k < ones ? 1 : 0;
    streamBits += bits + 8 * (8 - ones) + ones;
  }
  return input;
}

TEST(ParallelCoding, EveryThreadCountAndEveryChunkEndGiveTheOneThreadStream) {
  std::mt19937 random(23);
  int maxLength = 0;
  const PackedCodeTable codes = residueCodes(random, maxLength);
  // Sixteen chunks and a short last one; the stream begins after 0, 3 or 7
  // bits of tree records.
  const std::int64_t size = CHUNK_BYTES * 16 + 1000;
  for (const unsigned start : {0u, 3u, 7u}) {
    SCOPED_TRACE(std::to_string(start) + " bits before the codes");
    const std::vector<std::uint8_t> input = inputEndingOnEveryResidue(random, codes, size, start);
    BitContainer first{start == 0 ? 0 : (std::uint64_t{0x5A} << 56) & ~(~std::uint64_t{0} >> start), start};
    const Encoded expected = encodeOnce(input, codes, maxLength, first);
    // The chunks' ends, as the one-thread stream has them: every residue.
    std::set<std::uint64_t> residues;
    std::uint64_t bits = start;
    for (std::size_t i = 0; i < input.size(); ++i) {
      bits += static_cast<std::uint64_t>(packedLength(codes[input[i]]));
      if ((i + 1) % CHUNK_BYTES == 0) residues.insert(bits % 8);
    }
    ASSERT_EQ(residues.size(), 8u);

    test::TempDir dir;
    test::writeFile(dir.file("in"), input);
    File opened = test::openForReading(dir.file("in"));
    const FileSource file(opened);
    for (int threads = 1; threads <= 9; ++threads) {
      for (const bool keptCounts : {true, false}) {
        SCOPED_TRACE(std::to_string(threads) + (keptCounts ? " threads, kept counts" : " threads, measured"));
        const ParallelPlan plan{threads};
        ByteCounts counts{};
        ChunkCounts perChunk;
        ASSERT_TRUE(countInParallel(file, size, plan, nullptr, [](std::int64_t) {}, counts, &perChunk).ok());
        ASSERT_TRUE(perChunk.kept());
        MemorySink sink;
        BitContainer container = first;
        Points points;
        EncodedInput encoded;
        ASSERT_TRUE(encodeInParallel(file, size, codes, maxLength, plan, nullptr, container, sink, points.collect(),
                                     [] {}, encoded, keptCounts ? &perChunk : nullptr)
                        .ok());
        ASSERT_EQ(sink.bytes, expected.bytes);
        EXPECT_EQ(container.count, expected.tail.count);
        EXPECT_EQ(container.bits, expected.tail.bits);
        EXPECT_EQ(encoded.weight, weightOf(counts));
        EXPECT_EQ(points.all.size(), static_cast<std::size_t>(size / PROGRESS_INTERVAL));
        for (std::size_t k = 1; k < points.all.size(); ++k) ASSERT_LT(points.all[k - 1].bytesDone, points.all[k].bytesDone);
      }
    }
  }
}

// Bytes whose reads are slow on one side: on the helpers, so that the
// calling thread outruns them and sleeps until their chunks are done; or on
// the calling thread, so that the helpers run a window ahead and sleep until
// it hands their slots over.
class UnevenSource final : public ByteSource {
 public:
  UnevenSource(const std::vector<std::uint8_t>& bytes, bool helpersSlow)
      : memory_(bytes), helpersSlow_(helpersSlow), caller_(std::this_thread::get_id()) {}
  int readAt(std::uint8_t* buffer, std::size_t size, std::int64_t offset) const override {
    if ((std::this_thread::get_id() == caller_) != helpersSlow_) std::this_thread::sleep_for(std::chrono::microseconds(400));
    return memory_.readAt(buffer, size, offset);
  }

 protected:
  int take(std::uint8_t*, std::size_t, std::size_t&) override { return ESPIPE; }
  int restart() override { return ESPIPE; }

 private:
  MemorySource memory_;
  bool helpersSlow_;
  std::thread::id caller_;
};

// Hundreds of chunks on 2, 3 and 9 threads, with the threads kept waiting
// for one another on either side: every wait is woken (none ends only by
// its own second look, which would be a wake-up lost: the pass then hangs
// where a cancel flag is not given), the pass ends well within its
// deadline, and the stream is the one thread's.
TEST(ParallelCoding, EveryWaitOfHundredsOfChunksIsWoken) {
  std::mt19937 random(41);
  int maxLength = 0;
  const PackedCodeTable codes = makeCodes(random, 14, maxLength);
  const std::int64_t size = CHUNK_BYTES * 300 + 777;
  std::vector<std::uint8_t> input(static_cast<std::size_t>(size));
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  const Encoded expected = encodeOnce(input, codes, maxLength, BitContainer{});
  const unsigned cores = usableCores();
  overrideUsableCoresForTesting(16);
  for (const int threads : {2, 3, 9}) {
    for (const bool helpersSlow : {true, false}) {
      SCOPED_TRACE(std::to_string(threads) + (helpersSlow ? " threads, slow helpers" : " threads, slow caller"));
      // A waker that the machine leaves unscheduled for longer than a
      // sleeper's second look reads as a lost wake-up too: a busy machine
      // may show one in a run, a wake-up that the code loses shows in every
      // run. With more threads than cores, only the deadline is checked.
      std::uint64_t lost = 0;
      for (int attempt = 0; attempt < 3; ++attempt) {
        const UnevenSource source(input, helpersSlow);
        const ParallelPlan plan{threads};
        const WakeupCounts before = wakeupCountsForTesting();
        std::atomic<bool> cancel{false};
        MemorySink sink;
        BitContainer container{};
        EncodedInput encoded;
        auto pass = std::async(std::launch::async, [&] {
          ByteCounts counts{};
          ChunkCounts perChunk;
          if (const Result counted =
                  countInParallel(source, size, plan, &cancel, [](std::int64_t) {}, counts, &perChunk);
              !counted) {
            return counted;
          }
          return encodeInParallel(source, size, codes, maxLength, plan, &cancel, container, sink,
                                  [](const CodedPoints&) {}, [] {}, encoded, &perChunk);
        });
        // Generous: the two passes take well under a second; a hang never ends.
        const bool ended = pass.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // A hung pass is ended through the cancel flag, whose raising its
        // calling thread sees by itself.
        cancel.store(true);
        const Result result = pass.get();
        ASSERT_TRUE(ended) << "the pass hung";
        ASSERT_TRUE(result.ok());
        const WakeupCounts after = wakeupCountsForTesting();
        EXPECT_GT(after.sleeps, before.sleeps) << "the threads waited for one another";
        EXPECT_EQ(sink.bytes, expected.bytes);
        lost = after.lostWakeups - before.lostWakeups;
        if (lost == 0 || static_cast<unsigned>(threads) > cores) break;
      }
      if (static_cast<unsigned>(threads) <= cores) {
        EXPECT_EQ(lost, 0u) << "every sleeper was woken, in one of three runs";
      }
    }
  }
  overrideUsableCoresForTesting(0);
}

// A thread that waits on a cancel flag which a signal handler raises (and
// which so wakes no one) stops waiting by itself.
TEST(ParallelCoding, AWaitGivenTheCancelFlagEndsWithoutAWakeup) {
  Wakeup never;
  std::atomic<bool> cancel{false};
  std::atomic<bool> released{false};
  auto waiting = std::async(std::launch::async, [&] { never.waitUntil([&] { return released.load(); }, &cancel); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits";
  const auto raised = std::chrono::steady_clock::now();
  cancel.store(true);
  const bool ended = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) {
    // Nothing else ends it: let it go before the test does.
    released.store(true);
    never.wake();
  }
  ASSERT_TRUE(ended);
  waiting.get();
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(5));
}

// A disk with room for `room` bytes: the write that would pass it fails,
// and takes nothing.
class FillingSink final : public ByteSink {
 public:
  explicit FillingSink(std::size_t room) : room_(room) {}
  std::size_t written = 0;

 protected:
  int put(const std::uint8_t*, std::size_t size) override {
    if (written + size > room_) return ENOSPC;
    written += size;
    return 0;
  }

 private:
  std::size_t room_;
};

// Chunks done together go out in one write; a write that fails stops the
// pass with the points of every chunk up to the one it cut, as a write per
// chunk does, however the chunks were grouped.
TEST(ParallelCoding, AFailedWriteStopsAfterThePointsOfTheChunkItCut) {
  std::mt19937 random(41);
  int maxLength = 0;
  const PackedCodeTable codes = residueCodes(random, maxLength);
  const std::int64_t size = CHUNK_BYTES * 20 + 333;
  const std::vector<std::uint8_t> input = inputEndingOnEveryResidue(random, codes, size, 0);
  const Encoded whole = encodeOnce(input, codes, maxLength, BitContainer{});
  // The stream's whole bytes after each chunk.
  std::vector<std::size_t> bytesAfter;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    bits += static_cast<std::uint64_t>(packedLength(codes[input[i]]));
    if ((i + 1) % CHUNK_BYTES == 0 || i + 1 == input.size()) bytesAfter.push_back(bits / 8);
  }
  test::TempDir dir;
  test::writeFile(dir.file("in"), input);
  File opened = test::openForReading(dir.file("in"));
  const FileSource file(opened);
  // In the first chunk, one byte short of a chunk's end, just at it, and
  // deep in the input.
  for (const std::size_t room : {std::size_t{10}, bytesAfter[3] - 1, bytesAfter[3], bytesAfter[17] + 5}) {
    std::size_t cut = 0;
    while (bytesAfter[cut] <= room) ++cut;
    for (const int threads : {1, 3, 8}) {
      // Again and again: which chunks are done together depends on timing.
      for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("room " + std::to_string(room) + ", " + std::to_string(threads) + " threads");
        const ParallelPlan plan{threads};
        ByteCounts counts{};
        ChunkCounts perChunk;
        ASSERT_TRUE(countInParallel(file, size, plan, nullptr, [](std::int64_t) {}, counts, &perChunk).ok());
        FillingSink disk(room);
        BitContainer container;
        Points points;
        EncodedInput encoded;
        const Result coded = encodeInParallel(file, size, codes, maxLength, plan, nullptr, container, disk,
                                              points.collect(), [] {}, encoded, &perChunk);
        EXPECT_EQ(coded.fault, Fault::IO);
        EXPECT_EQ(coded.error, ENOSPC);
        ASSERT_EQ(points.all.size(), (cut + 1) * static_cast<std::size_t>(CHUNK_BYTES / PROGRESS_INTERVAL));
        EXPECT_EQ(disk.written, cut == 0 ? 0 : bytesAfter[cut - 1]);
      }
    }
  }
  EXPECT_EQ(whole.bytes.size(), bytesAfter.back());
}

TEST(ParallelCoding, ChunksWhoseLengthsChangedAreAChangedInput) {
  std::mt19937 random(5);
  int maxLength = 0;
  const PackedCodeTable codes = residueCodes(random, maxLength);
  // The same bytes in all, two chunks traded: the total counts agree, the
  // chunks' lengths do not.
  const std::int64_t size = CHUNK_BYTES * 6;
  std::vector<std::uint8_t> counted(static_cast<std::size_t>(size), 2);
  std::fill(counted.begin(), counted.begin() + CHUNK_BYTES, 0);
  std::vector<std::uint8_t> changed = counted;
  std::swap_ranges(changed.begin(), changed.begin() + CHUNK_BYTES, changed.begin() + 4 * CHUNK_BYTES);
  test::TempDir dir;
  test::writeFile(dir.file("counted"), counted);
  test::writeFile(dir.file("changed"), changed);
  File countedFile = test::openForReading(dir.file("counted"));
  File changedFile = test::openForReading(dir.file("changed"));
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ParallelPlan plan{threads};
    ByteCounts counts{};
    ChunkCounts perChunk;
    ASSERT_TRUE(countInParallel(FileSource(countedFile), size, plan, nullptr, [](std::int64_t) {}, counts, &perChunk).ok());
    MemorySink sink;
    BitContainer container;
    Points points;
    EncodedInput encoded;
    const Result coded = encodeInParallel(FileSource(changedFile), size, codes, maxLength, plan, nullptr, container,
                                          sink, points.collect(), [] {}, encoded, &perChunk);
    EXPECT_EQ(coded.fault, Fault::INPUT_CHANGED);
    // Refused only once every chunk is done, as a change of the counts is.
    EXPECT_EQ(points.all.size(), static_cast<std::size_t>(size / PROGRESS_INTERVAL));
    EXPECT_EQ(encoded.weight, weightOf(counts));
  }
}

TEST(ParallelCoding, SameStreamCountsAndPointsAsOneThread) {
  std::mt19937 random(11);
  // A last chunk of 3 bytes whose codes do not fill the byte it starts in.
  for (const std::int64_t size :
       {CHUNK_BYTES * 4 - 1, CHUNK_BYTES * 4, CHUNK_BYTES * 4 + 3, CHUNK_BYTES * 5 + 1023, CHUNK_BYTES * 9 + 77}) {
    // Up to 12 bits, up to 41, and all of one bit: every chunk then ends on
    // the bit it started at, modulo 8.
    for (const int longest : {12, MAX_CODE_BITS, 1}) {
      std::vector<std::uint8_t> input(static_cast<std::size_t>(size));
      std::geometric_distribution<int> skew(0.05);
      for (auto& b : input) b = static_cast<std::uint8_t>(skew(random) & 0xFF);
      test::TempDir dir;
      test::writeFile(dir.file("in"), input);
      File opened = test::openForReading(dir.file("in"));
      const FileSource file(opened);

      int maxLength = 0;
      const PackedCodeTable codes = makeCodes(random, longest, maxLength);
      BitContainer start{std::uint64_t{0xA5} << 56, static_cast<unsigned>(random() % 8)};
      start.bits &= start.count == 0 ? 0 : ~(~std::uint64_t{0} >> start.count);
      const Encoded expected = encodeOnce(input, codes, maxLength, start);

      ByteCounts expectedCounts{};
      for (std::uint8_t b : input) ++expectedCounts[b];

      for (const int threads : {1, 2, 3, 8}) {
        const ParallelPlan plan{threads};
        std::int64_t lastProgress = 0;
        ByteCounts counts{};
        ASSERT_TRUE(countInParallel(file, size, plan, nullptr, [&](std::int64_t done) {
                      EXPECT_GE(done, lastProgress);
                      lastProgress = done;
                    }, counts).ok());
        EXPECT_EQ(counts, expectedCounts) << threads << " threads";
        EXPECT_EQ(lastProgress, size);

        MemorySink sink;
        BitContainer container = start;
        std::vector<Point> points;
        EncodedInput encoded;
        ASSERT_TRUE(encodeInParallel(
                        file, size, codes, maxLength, plan, nullptr, container, sink,
                        [&](const CodedPoints& chunk) {
                          for (std::size_t k = 0; k < chunk.count; ++k) points.push_back({chunk.bytesAt(k), chunk.bitsBefore + chunk.pointBits[k]});
                        }, [] {}, encoded)
                        .ok());
        ASSERT_EQ(sink.bytes, expected.bytes) << size << " bytes, " << threads << " threads, max length " << maxLength;
        // What the coding read, counted on the side, for the check against
        // the counting pass.
        EXPECT_EQ(encoded.weight, weightOf(expectedCounts)) << threads << " threads";
        EXPECT_EQ(encoded.codeBits, expected.bytes.size() * 8 + expected.tail.count - start.count);
        EXPECT_EQ(container.count, expected.tail.count);
        EXPECT_EQ(container.bits, expected.tail.bits);
        ASSERT_EQ(points.size(), expected.points.size());
        // Every point's figure: the code lengths of the bytes before it.
        std::uint64_t bitsSoFar = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < input.size() && next < points.size(); ++i) {
          bitsSoFar += static_cast<std::uint64_t>(packedLength(codes[input[i]]));
          if (static_cast<std::int64_t>(i + 1) == points[next].bytesDone) {
            ASSERT_EQ(points[next].codeBits, bitsSoFar) << "point " << next << ", " << threads << " threads";
            ++next;
          }
        }
        ASSERT_EQ(next, points.size()) << "every point lies on a multiple of 1024 bytes";
        // Each point's bit count must match the stream the sequential form had
        // written by then: re-encode that prefix.
        for (std::size_t k = 0; k < points.size(); k += 97) {
          const std::vector<std::uint8_t> prefix(input.begin(), input.begin() + points[k].bytesDone);
          const Encoded upTo = encodeOnce(prefix, codes, maxLength, BitContainer{});
          EXPECT_EQ(points[k].codeBits, upTo.bytes.size() * 8 + upTo.tail.count) << "point " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zep
