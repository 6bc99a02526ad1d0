// The threaded counting and coding passes give exactly what one thread gives:
// the same counts, the same bit stream, the same progress points, for sizes
// around the chunk boundaries and codes up to 41 bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "libzep/parallel_coding.h"
#include "libzep/memory_io.h"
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
        EXPECT_EQ(encoded.counts, expectedCounts) << threads << " threads";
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
