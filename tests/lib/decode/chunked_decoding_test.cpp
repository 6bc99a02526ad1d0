// SPDX-License-Identifier: MIT
// The chunked decoding against a plain decoder written here, over a table of
// trees: Huffman codes of text, of binary data with long runs and of skewed
// bytes; every code 8 bits and every code 2 bits (steps of 8 and 2 between
// code boundaries); lengths 2 and 4 only; the nine-leaf tree whose decoders
// can stay out of step for ever; codes of up to 41 bits; and a tree with a
// missing branch. Sizes run across chunk and round boundaries, on one thread
// and on several. Cut-off and damaged streams must stop on the same code with
// the same fault, and archives of these trees must restore as the bit-by-bit
// pass restores them, message and percentages included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decode/archive_restore.h"
#include "decode/archive_series.h"
#include "common/memory_io.h"
#include "decode/chunked_decoding.h"
#include "decode/sync_analysis.h"
#include "threads/worker_pool.h"
#include "tests/support/thread_seam.h"
#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/memory_restore.h"
#include "zep/zep.hpp"

namespace zep {
namespace {

using test::Bytes;

// A prefix code: symbol k has the code codes[k] ('0' and '1' in stream
// order) and stands for the byte values[k].
struct Code {
  std::vector<std::string> codes;
  std::vector<std::uint8_t> values;
};

// The decode tree of a code as the tree reader leaves it; the root is node 0.
struct CodeTree {
  std::vector<std::int16_t> nodeValue{INNER_NODE};
  std::vector<std::int16_t> oneChild{NO_NODE};
  std::vector<std::int16_t> zeroChild{NO_NODE};

  DecodeTreeView view() const { return {nodeValue.data(), oneChild.data(), zeroChild.data(), 0}; }
};

CodeTree treeOf(const Code& code) {
  CodeTree tree;
  for (std::size_t k = 0; k < code.codes.size(); ++k) {
    std::size_t node = 0;
    for (const char bit : code.codes[k]) {
      std::vector<std::int16_t>& links = bit == '1' ? tree.oneChild : tree.zeroChild;
      if (links[node] == NO_NODE) {
        links[node] = static_cast<std::int16_t>(tree.nodeValue.size());
        tree.nodeValue.push_back(INNER_NODE);
        tree.oneChild.push_back(NO_NODE);
        tree.zeroChild.push_back(NO_NODE);
      }
      node = static_cast<std::size_t>(links[node]);
    }
    tree.nodeValue[node] = code.values[k];
  }
  return tree;
}

// Huffman codes for the weights, the byte values 0, 1, 2, ... in turn.
Code huffmanCode(const std::vector<double>& weights) {
  struct Join {
    int one, zero;
  };
  std::vector<Join> joins;
  using Entry = std::pair<double, int>;  // weight, symbol (or -1 - join)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (std::size_t k = 0; k < weights.size(); ++k) queue.push({weights[k], static_cast<int>(k)});
  while (queue.size() > 1) {
    const Entry a = queue.top();
    queue.pop();
    const Entry b = queue.top();
    queue.pop();
    joins.push_back({a.second, b.second});
    queue.push({a.first + b.first, -static_cast<int>(joins.size())});
  }
  Code code;
  code.codes.resize(weights.size());
  for (std::size_t k = 0; k < weights.size(); ++k) code.values.push_back(static_cast<std::uint8_t>(k));
  std::vector<std::pair<int, std::string>> pending{{queue.top().second, ""}};
  while (!pending.empty()) {
    const auto [node, path] = pending.back();
    pending.pop_back();
    if (node >= 0) {
      code.codes[static_cast<std::size_t>(node)] = path;
      continue;
    }
    const Join& join = joins[static_cast<std::size_t>(-node - 1)];
    pending.push_back({join.one, path + "1"});
    pending.push_back({join.zero, path + "0"});
  }
  return code;
}

Code fixedLengthCode(int bits, std::mt19937& random) {
  Code code;
  std::vector<std::uint8_t> values(std::size_t{1} << bits);
  for (std::size_t v = 0; v < values.size(); ++v) values[v] = static_cast<std::uint8_t>(v * 37 + 11);
  std::shuffle(values.begin(), values.end(), random);
  for (std::size_t v = 0; v < values.size(); ++v) {
    std::string path;
    for (int b = bits - 1; b >= 0; --b) path += ((v >> b) & 1u) != 0 ? '1' : '0';
    code.codes.push_back(path);
    code.values.push_back(values[v]);
  }
  return code;
}

Code listedCode(std::vector<std::string> codes) {
  Code code;
  code.codes = std::move(codes);
  for (std::size_t k = 0; k < code.codes.size(); ++k) code.values.push_back(static_cast<std::uint8_t>(200 + k));
  return code;
}

// 1, 01, 001, ... up to forty 0 bits and a 1, and forty-one 0 bits.
Code chainCode() {
  std::vector<std::string> codes;
  for (int zeros = 0; zeros <= MAX_CODE_BITS - 1; ++zeros) codes.push_back(std::string(static_cast<std::size_t>(zeros), '0') + "1");
  codes.push_back(std::string(MAX_CODE_BITS, '0'));
  return listedCode(codes);
}

// The symbols of an input: draws from `weights`, or runs of symbol 0 between
// draws.
std::vector<int> drawSymbols(std::mt19937& random, const std::vector<double>& weights, std::size_t count,
                             double runChance = 0) {
  std::discrete_distribution<int> draw(weights.begin(), weights.end());
  std::geometric_distribution<std::size_t> runLength(0.002);
  std::vector<int> symbols;
  while (symbols.size() < count) {
    if (runChance > 0 && std::uniform_real_distribution<double>(0, 1)(random) < runChance) {
      symbols.insert(symbols.end(), std::min(runLength(random), count - symbols.size()), 0);
    } else {
      symbols.push_back(draw(random));
    }
  }
  return symbols;
}

std::vector<double> englishWeights() {
  // Blank and the letters a-z, by their share of English text in per mille.
  return {180, 65, 12, 22, 34, 102, 18, 16, 49, 56, 1, 6, 33, 20, 57, 60, 15, 1, 50, 52, 73, 23, 8, 19, 2, 16, 1};
}

std::vector<double> skewedWeights() {
  std::vector<double> weights;
  for (int v = 0; v < 256; ++v) weights.push_back(std::pow(0.8, v) + 1e-4);
  return weights;
}

std::vector<double> binaryWeights() {
  std::vector<double> weights(256, 1);
  weights[0] = 200;
  weights[255] = 40;
  return weights;
}

std::vector<double> uniformWeights(std::size_t count) { return std::vector<double>(count, 1); }

std::vector<double> chainWeights() {
  // Mostly short codes, but the long ones often enough to meet every length.
  std::vector<double> weights;
  for (int k = 0; k <= MAX_CODE_BITS; ++k) weights.push_back(std::max(std::pow(0.5, k + 1), 0.004));
  return weights;
}

struct Shape {
  const char* name;
  Code code;
  std::vector<double> weights;
  double runChance = 0;
};

std::vector<Shape> shapes() {
  std::mt19937 random(12);
  return {
      {"text", huffmanCode(englishWeights()), englishWeights()},
      {"binary with long runs", huffmanCode(binaryWeights()), binaryWeights(), 0.01},
      {"skewed bytes", huffmanCode(skewedWeights()), skewedWeights()},
      {"every code 8 bits", fixedLengthCode(8, random), uniformWeights(256)},
      {"every code 2 bits", fixedLengthCode(2, random), uniformWeights(4)},
      {"lengths 2 and 4", listedCode({"00", "01", "10", "1100", "1101", "1110", "1111"}), uniformWeights(7)},
      {"nine leaves, never in step",
       listedCode({"00", "010", "011", "100", "1010", "1011", "110", "1110", "1111"}), uniformWeights(9)},
      {"codes up to 41 bits", chainCode(), chainWeights()},
      {"a missing branch", listedCode({"1", "01"}), uniformWeights(2)},
  };
}

// A stream as it follows the tree records: `firstBit` bits of the records,
// the codes, the completion bits.
struct Stream {
  Bytes bytes;
  unsigned firstBit = 0;
};

Stream encode(const Code& code, const std::vector<int>& symbols, unsigned firstBit, std::mt19937& random) {
  test::StreamBits bits;
  for (unsigned k = 0; k < firstBit; ++k) bits.bit(random() % 2 != 0);
  for (const int symbol : symbols) {
    for (const char bit : code.codes[static_cast<std::size_t>(symbol)]) bits.bit(bit == '1');
  }
  return Stream{bits.completed(), firstBit};
}

Bytes valuesOf(const Code& code, const std::vector<int>& symbols) {
  Bytes bytes;
  for (const int symbol : symbols) bytes.push_back(code.values[static_cast<std::size_t>(symbol)]);
  return bytes;
}

struct Decoded {
  Bytes bytes;
  Fault fault = Fault::NONE;
};

// One bit at a time down the tree, as the bit-by-bit pass goes.
Decoded decodePlainly(const CodeTree& tree, const Stream& stream, std::size_t count) {
  Decoded decoded;
  std::uint64_t bit = stream.firstBit;
  const std::uint64_t end = stream.bytes.size() * 8;
  while (decoded.bytes.size() < count) {
    std::size_t node = 0;
    do {
      if (bit >= end) {
        decoded.fault = Fault::CUT_OFF;
        return decoded;
      }
      const bool one = ((stream.bytes[bit / 8] >> (7 - bit % 8)) & 1u) != 0;
      ++bit;
      const std::int16_t next = one ? tree.oneChild[node] : tree.zeroChild[node];
      if (next == NO_NODE) {
        decoded.fault = Fault::ABSENT_CHILD;
        return decoded;
      }
      node = static_cast<std::size_t>(next);
    } while (!isLeafValue(tree.nodeValue[node]));
    decoded.bytes.push_back(static_cast<std::uint8_t>(tree.nodeValue[node]));
  }
  return decoded;
}

// The restored byte counts a run reports, in turn.
class ReportCollector final : public PassObserver {
 public:
  explicit ReportCollector(std::vector<std::int64_t>& reports) : reports_(reports) {}
  void restored(std::int64_t bytes) override { reports_.push_back(bytes); }

 private:
  std::vector<std::int64_t>& reports_;
};

struct ChunkedRun {
  Decoded decoded;
  ChunkedDecoding result;
  std::vector<std::int64_t> reports;
};

ChunkedRun decodeInChunks(const CodeTree& tree, const Stream& stream, std::size_t count, int threads,
                          ChunkGeometry geometry) {
  const std::unique_ptr<DecodeTable> made = buildDecodeTable(tree.view());
  const DecodeTable& table = *made;
  MemorySource source(stream.bytes);
  MemorySink sink;
  StreamDecodeJob job;
  job.stream = &source;
  job.firstCodeBit = stream.firstBit;
  job.table = &table;
  job.tree = tree.view();
  job.shape = analyseSync(tree.view());
  job.codes = static_cast<std::int64_t>(count);
  job.threads = threads;
  job.geometry = geometry;
  ChunkedRun run;
  ReportCollector reports(run.reports);
  run.result = decodeStreamInChunks(job, sink, PassControl{&reports, nullptr});
  run.decoded.bytes = std::move(sink.bytes);
  run.decoded.fault = run.result.result.fault;
  return run;
}

// The chunked run must give the plain decoder's bytes and fault, and have
// reported exactly those bytes, counts never going back.
void expectSameAsPlain(const CodeTree& tree, const Stream& stream, std::size_t count, int threads,
                       ChunkGeometry geometry, const std::string& what) {
  const Decoded plain = decodePlainly(tree, stream, count);
  const ChunkedRun chunked = decodeInChunks(tree, stream, count, threads, geometry);
  ASSERT_EQ(chunked.decoded.fault, plain.fault) << what;
  ASSERT_EQ(chunked.decoded.bytes, plain.bytes) << what;
  ASSERT_FALSE(chunked.reports.empty()) << what;
  EXPECT_TRUE(std::is_sorted(chunked.reports.begin(), chunked.reports.end())) << what;
  EXPECT_EQ(chunked.reports.back(), static_cast<std::int64_t>(plain.bytes.size())) << what;
}

// Tiny chunks (a few dozen to a few hundred bits, rounds of three) meet
// every boundary case often; the small ones have the full noted stretch, so
// that decoders that can fall in step do.
constexpr ChunkGeometry TINY_CHUNKS{100, 3};
constexpr ChunkGeometry SMALL_CHUNKS{3000, 4};

TEST(SyncAnalysis, CodeLengthsAndWhetherDecodersFallInStep) {
  struct Case {
    const char* name;
    Code code;
    bool complete;
    int minLength, maxLength, step;
    bool inStep;
  };
  std::mt19937 random(3);
  const std::vector<Case> cases = {
      {"two codes of one bit", listedCode({"0", "1"}), true, 1, 1, 1, true},
      {"every code 8 bits", fixedLengthCode(8, random), true, 8, 8, 8, true},
      {"every code 2 bits", fixedLengthCode(2, random), true, 2, 2, 2, true},
      {"lengths 2 and 4", listedCode({"00", "01", "10", "1100", "1101", "1110", "1111"}), true, 2, 4, 2, true},
      {"lengths 1, 2 and 3", listedCode({"0", "10", "110", "111"}), true, 1, 3, 1, true},
      {"nine leaves, never in step", listedCode({"00", "010", "011", "100", "1010", "1011", "110", "1110", "1111"}),
       true, 2, 4, 1, false},
      {"the same lengths, another shape", listedCode({"00", "010", "011", "1000", "1001", "1010", "1011", "110", "111"}),
       true, 2, 4, 1, true},
      {"codes up to 41 bits", chainCode(), true, 1, 41, 1, true},
      {"a missing branch", listedCode({"1", "01"}), false, 1, 2, 1, false},
  };
  for (const Case& c : cases) {
    const CodeTree tree = treeOf(c.code);
    const SyncAnalysis shape = analyseSync(tree.view());
    EXPECT_EQ(shape.complete, c.complete) << c.name;
    EXPECT_EQ(shape.minCodeLength, c.minLength) << c.name;
    EXPECT_EQ(shape.maxCodeLength, c.maxLength) << c.name;
    if (c.complete) {
      EXPECT_EQ(shape.codeLengthStep, c.step) << c.name;
      EXPECT_EQ(shape.stepAlwaysReachable, c.inStep) << c.name;
    }
    EXPECT_EQ(shape.allowsChunkDecoding(), c.complete && c.inStep) << c.name;
  }
}

TEST(SyncAnalysis, TheNeverInStepTreeReallyStaysOutOfStep) {
  // Decoders started one bit after a true boundary keep their own codes over
  // a long stream: the analysis is right to refuse the tree.
  const Code code = listedCode({"00", "010", "011", "100", "1010", "1011", "110", "1110", "1111"});
  std::mt19937 random(8);
  const std::vector<int> symbols = drawSymbols(random, uniformWeights(9), 5000);
  std::string bits;
  std::vector<bool> trueStart;
  for (const int symbol : symbols) {
    trueStart.resize(bits.size() + 1);
    trueStart[bits.size()] = true;
    bits += code.codes[static_cast<std::size_t>(symbol)];
  }
  trueStart.resize(bits.size() + 1);
  trueStart[bits.size()] = true;
  std::map<std::string, bool> isCode;
  for (const std::string& c : code.codes) isCode[c] = true;
  int neverInStep = 0;
  for (std::size_t start = 1; start < 20; ++start) {
    if (trueStart[start]) continue;
    std::string current;
    bool met = false;
    for (std::size_t bit = start; bit < bits.size() && !met; ++bit) {
      current += bits[bit];
      if (isCode.count(current) != 0) {
        current.clear();
        met = trueStart[bit + 1];
      }
    }
    neverInStep += met ? 0 : 1;
  }
  EXPECT_GT(neverInStep, 0);
}

TEST(ChunkedDecoding, SameBytesAsThePlainDecoder) {
  std::mt19937 random(2024);
  for (const Shape& shape : shapes()) {
    const CodeTree tree = treeOf(shape.code);
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{300},
                                   std::size_t{4999}, std::size_t{40000}}) {
      const std::vector<int> symbols = drawSymbols(random, shape.weights, size, shape.runChance);
      const unsigned firstBit = static_cast<unsigned>(random() % 9);
      const Stream stream = encode(shape.code, symbols, firstBit, random);
      ASSERT_EQ(decodePlainly(tree, stream, size).bytes, valuesOf(shape.code, symbols)) << shape.name;
      for (const int threads : {1, 3, 8}) {
        for (const ChunkGeometry geometry : {TINY_CHUNKS, SMALL_CHUNKS}) {
          expectSameAsPlain(tree, stream, size, threads, geometry,
                            std::string(shape.name) + ", " + std::to_string(size) + " bytes, " +
                                std::to_string(threads) + " threads, chunks of " +
                                std::to_string(geometry.chunkCodes) + " codes");
        }
      }
    }
  }
}

TEST(ChunkedDecoding, EverySizeAcrossChunkAndRoundBoundaries) {
  // With every code 2 bits and chunks of a few dozen codes, the sizes below
  // end the codes on every position relative to chunk and round ends, on 1
  // to 9 threads: the calling thread alone, and with one to eight helpers
  // that take the writes in turn.
  std::mt19937 random(5);
  const Shape shape{"every code 2 bits", fixedLengthCode(2, random), uniformWeights(4)};
  const CodeTree tree = treeOf(shape.code);
  for (std::size_t size = 1; size <= 700; ++size) {
    const std::vector<int> symbols = drawSymbols(random, shape.weights, size);
    const Stream stream = encode(shape.code, symbols, static_cast<unsigned>(size % 9), random);
    const int threads = 1 + static_cast<int>(size % 9);
    expectSameAsPlain(tree, stream, size, threads, TINY_CHUNKS,
                      std::to_string(size) + " codes, " + std::to_string(threads) + " threads");
    if (HasFatalFailure()) return;
  }
}

TEST(ChunkedDecoding, DecodersFallInStepWhereTheTreeAllowsIt) {
  // The joins succeed within the noted bits nearly always; were the chunks
  // started on the wrong residue of the code length step, the 2-, 8- and
  // 2-and-4-bit codes would never be in step.
  std::mt19937 random(77);
  for (const Shape& shape : shapes()) {
    const CodeTree tree = treeOf(shape.code);
    const std::size_t size = 60000;
    const std::vector<int> symbols = drawSymbols(random, shape.weights, size, shape.runChance);
    const Stream stream = encode(shape.code, symbols, 3, random);
    const ChunkedRun run = decodeInChunks(tree, stream, size, 4, SMALL_CHUNKS);
    ASSERT_EQ(run.decoded.bytes, valuesOf(shape.code, symbols)) << shape.name;
    const std::int64_t joins = run.result.joinedInStep + run.result.decodedAgain;
    ASSERT_GT(joins, 10) << shape.name;
    if (analyseSync(tree.view()).allowsChunkDecoding()) {
      EXPECT_LE(run.result.decodedAgain * 50, joins) << shape.name;
    } else if (shape.code.codes.size() == 9) {
      EXPECT_GT(run.result.decodedAgain, 0) << shape.name << ": the fallback was never taken";
    }
  }
}

TEST(ChunkedDecoding, CutOffAndDamagedStreamsStopOnTheSameCode) {
  std::mt19937 random(31);
  for (const Shape& shape : shapes()) {
    const CodeTree tree = treeOf(shape.code);
    const std::size_t size = 3000;
    const std::vector<int> symbols = drawSymbols(random, shape.weights, size, shape.runChance);
    const Stream whole = encode(shape.code, symbols, 5, random);
    std::vector<std::size_t> cuts;
    for (std::size_t length = 0; length < whole.bytes.size(); length += 1 + whole.bytes.size() / 50) cuts.push_back(length);
    for (std::size_t back = 1; back <= 4 && back <= whole.bytes.size(); ++back) cuts.push_back(whole.bytes.size() - back);
    for (const std::size_t length : cuts) {
      Stream cut = whole;
      cut.bytes.resize(length);
      expectSameAsPlain(tree, cut, size, 3, TINY_CHUNKS,
                        std::string(shape.name) + ", cut to " + std::to_string(length) + " bytes");
    }
    for (int flip = 0; flip < 30; ++flip) {
      Stream damaged = whole;
      const std::size_t bit = random() % (damaged.bytes.size() * 8);
      damaged.bytes[bit / 8] = static_cast<std::uint8_t>(damaged.bytes[bit / 8] ^ (0x80u >> (bit % 8)));
      expectSameAsPlain(tree, damaged, size, 3, TINY_CHUNKS,
                        std::string(shape.name) + ", bit " + std::to_string(bit) + " flipped");
    }
    // Bytes after the last code are never looked at.
    Stream longer = whole;
    for (int k = 0; k < 200; ++k) longer.bytes.push_back(static_cast<std::uint8_t>(random()));
    expectSameAsPlain(tree, longer, size, 3, TINY_CHUNKS, std::string(shape.name) + ", bytes after the end");
  }
}

TEST(ChunkedDecoding, RealChunksOverSeveralRounds) {
  // The geometry zep-down uses, over a few rounds, on one thread, on eight,
  // and on sixteen: more helpers than the rounds in memory have tasks, so
  // that most of them sleep while a task waits, and the last ones to take
  // a task are those woken one after the other (as many cores are made up
  // where the machine has fewer).
  overrideUsableCoresForTesting(std::max(16u, usableCores()));
  struct CoresBack {
    ~CoresBack() { overrideUsableCoresForTesting(0); }
  } coresBack;
  std::mt19937 random(99);
  for (const Shape& shape : shapes()) {
    if (!analyseSync(treeOf(shape.code).view()).allowsChunkDecoding()) continue;
    const CodeTree tree = treeOf(shape.code);
    const std::size_t size = 3 * 1024 * 1024 + 17;
    const std::vector<int> symbols = drawSymbols(random, shape.weights, size, shape.runChance);
    const Stream stream = encode(shape.code, symbols, 6, random);
    const Bytes expected = valuesOf(shape.code, symbols);
    for (const int threads : {1, 8, 16}) {
      const ChunkedRun run = decodeInChunks(tree, stream, size, threads, ChunkGeometry{});
      EXPECT_EQ(run.decoded.fault, Fault::NONE) << shape.name;
      EXPECT_TRUE(run.decoded.bytes == expected) << shape.name << " on " << threads << " threads";
      EXPECT_GE(run.reports.size(), 3u) << shape.name << ": the bytes came in rounds";
    }
  }
}

// --- Through archives -------------------------------------------------------

Bytes archiveOf(const Code& code, const std::vector<int>& symbols) {
  const CodeTree tree = treeOf(code);
  std::vector<test::TreeRecord> records;
  for (std::size_t node = 0; node < tree.nodeValue.size(); ++node) {
    if (isLeafValue(tree.nodeValue[node])) {
      records.push_back(test::leafRecord(tree.nodeValue[node]));
    } else {
      records.push_back(test::innerRecord(tree.oneChild[node], tree.zeroChild[node]));
    }
  }
  std::string codeBits;
  for (const int symbol : symbols) codeBits += code.codes[static_cast<std::size_t>(symbol)];
  return test::archiveOf(static_cast<std::int32_t>(symbols.size()), static_cast<std::int16_t>(records.size() - 1), 0,
                         records, codeBits);
}

using Restored = test::MemoryRestore;

TEST(ChunkedDecoding, ArchivesRestoreAsBitByBit) {
  std::mt19937 random(404);
  DecodeSettings chunked;
  chunked.threads = 3;
  chunked.chunking = DecodeSettings::Chunking::ALWAYS;
  chunked.geometry = TINY_CHUNKS;
  for (const Shape& shape : shapes()) {
    const std::vector<int> symbols = drawSymbols(random, shape.weights, 6000, shape.runChance);
    const Bytes archive = archiveOf(shape.code, symbols);
    std::vector<Bytes> variants{archive};
    for (std::size_t length = archive.size() / 3; length < archive.size(); length += archive.size() / 7) {
      variants.emplace_back(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (int flip = 0; flip < 8; ++flip) {
      Bytes damaged = archive;
      // In the codes, past the header and records.
      const std::size_t bit = (damaged.size() / 2) * 8 + random() % (damaged.size() * 4);
      damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (0x80u >> (bit % 8)));
      variants.push_back(damaged);
    }
    for (std::size_t k = 0; k < variants.size(); ++k) {
      const Restored plain = test::restoreBitByBitInMemory(variants[k]);
      const Restored fast = test::restoreInMemory(variants[k], chunked);
      EXPECT_EQ(fast.stopMessage, plain.stopMessage) << shape.name << ", variant " << k;
      EXPECT_EQ(fast.percents, plain.percents) << shape.name << ", variant " << k;
      if (!plain.stopMessage) {
        EXPECT_EQ(fast.bytes, plain.bytes) << shape.name << ", variant " << k;
      }
    }
    EXPECT_EQ(test::restoreInMemory(archive, chunked).bytes, valuesOf(shape.code, symbols)) << shape.name;
  }
}

// Codes of up to 250 bits (1, 01, 001, ...), far past what the chunks take,
// drawn mostly from the deepest ones: 12,000 of them fill more than one
// window, so the window moves on while single codes run thousands of bits
// past a group's usual reach. Whole, cut and damaged, the windowed restore
// must give what one walk per byte gives.
TEST(WindowedDecoding, CodesHundredsOfBitsLongAcrossWindows) {
  constexpr int DEEPEST = 250;
  Code code;
  for (int zeros = 0; zeros < DEEPEST; ++zeros) code.codes.push_back(std::string(static_cast<std::size_t>(zeros), '0') + "1");
  code.codes.push_back(std::string(DEEPEST, '0'));
  for (std::size_t k = 0; k < code.codes.size(); ++k) code.values.push_back(static_cast<std::uint8_t>(k));
  std::mt19937 random(250);
  std::vector<int> symbols(12000);
  for (int& symbol : symbols) symbol = random() % 8 == 0 ? static_cast<int>(random() % 12) : DEEPEST - static_cast<int>(random() % 20);
  const Bytes archive = archiveOf(code, symbols);
  ASSERT_GT(archive.size(), std::size_t{300} * 1024);
  DecodeSettings windowed;
  windowed.chunking = DecodeSettings::Chunking::NEVER;
  EXPECT_TRUE(test::restoreInMemory(archive, windowed).bytes == valuesOf(code, symbols));
  std::vector<Bytes> variants;
  for (const std::size_t cut : {archive.size() - 1, archive.size() / 2 + 3, std::size_t{262147}}) {
    variants.emplace_back(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (int flip = 0; flip < 4; ++flip) {
    Bytes damaged = archive;
    const std::size_t bit = (damaged.size() / 4) * 8 + random() % (damaged.size() * 6);
    damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (0x80u >> (bit % 8)));
    variants.push_back(damaged);
  }
  for (std::size_t k = 0; k < variants.size(); ++k) {
    const Restored plain = test::restoreBitByBitInMemory(variants[k]);
    const Restored fast = test::restoreInMemory(variants[k], windowed);
    EXPECT_EQ(fast.stopMessage, plain.stopMessage) << "variant " << k;
    EXPECT_EQ(fast.percents, plain.percents) << "variant " << k;
    if (!plain.stopMessage) {
      EXPECT_TRUE(fast.bytes == plain.bytes) << "variant " << k;
    }
  }
}

// Archives one after another: each decoding, chunked or windowed, must find
// the exact byte its archive ends on, so that the next archive starts there,
// whatever the tree and wherever in a chunk or round the last code ends.
TEST(ChunkedDecoding, JoinedArchivesEachEndOnTheirLastByte) {
  std::mt19937 random(505);
  Bytes second;
  ASSERT_TRUE(compressBuffer(test::bytesOf("the archive that follows"), second).ok());
  // Its header's count of tree records is out of range: no archive.
  const Bytes trailing = test::bytesOf("this is no archive, and longer than a header");
  struct Way {
    const char* name;
    DecodeSettings settings;
  };
  std::vector<Way> ways(3);
  ways[0] = {"tiny chunks on 3 threads", {3, DecodeSettings::Chunking::ALWAYS, TINY_CHUNKS}};
  ways[1] = {"small chunks on 2 threads", {2, DecodeSettings::Chunking::ALWAYS, SMALL_CHUNKS}};
  ways[2] = {"windowed", {1, DecodeSettings::Chunking::NEVER, {}}};
  for (const Shape& shape : shapes()) {
    // The largest is past the window, which then moves on while it decodes.
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{301},
                                   std::size_t{2999}, std::size_t{20011}, std::size_t{600001}}) {
      const std::vector<int> symbols = drawSymbols(random, shape.weights, size, shape.runChance);
      const Bytes first = archiveOf(shape.code, symbols);
      Bytes series = first;
      series.insert(series.end(), second.begin(), second.end());
      series.insert(series.end(), trailing.begin(), trailing.end());
      Bytes expected = valuesOf(shape.code, symbols);
      for (const char c : std::string("the archive that follows")) expected.push_back(static_cast<std::uint8_t>(c));
      for (const Way& way : ways) {
        if (size > 100000 && way.settings.chunking != DecodeSettings::Chunking::NEVER) continue;
        SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(size) + " bytes, " + way.name);
        MemorySource source(series);
        MemorySink sink;
        ArchiveSeries found;
        const Result result = restoreSeries(source, 0, sink, PassControl{}, found, way.settings);
        ASSERT_TRUE(result.ok()) << faultMessage(result.fault);
        EXPECT_TRUE(sink.bytes == expected);
        EXPECT_EQ(found.archives, 2);
        EXPECT_EQ(found.restoredBytes, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(found.archiveBytes, static_cast<std::int64_t>(first.size() + second.size()));
        EXPECT_EQ(found.trailingBytes, static_cast<std::int64_t>(trailing.size()));
      }
    }
  }
}

// Codes that end on a byte boundary end on the last byte a window or a
// round happened to read: the archive's last byte, its whole zero byte of
// completion bits, is still in the stream and must be taken with it, or the
// archive that follows would start on it. Two values of one-bit codes after
// 39 bits of records end on a byte for every eighth size, so a sweep of
// those sizes puts the end on every byte in turn: across the rounds of small
// chunks (a round of small ones reads about 1.5 KB), and across the
// windowed decoding's window of 256 KiB. Without that byte at the end of
// the stream, the archive is only the bytes it has.
TEST(ChunkedDecoding, AnArchiveWhoseCodesEndWhereTheReadBytesEndTakesItsLastByte) {
  const Code code = listedCode({"1", "0"});
  Bytes second;
  ASSERT_TRUE(compressBuffer(test::bytesOf("the archive that follows"), second).ok());
  struct Way {
    const char* name;
    DecodeSettings settings;
    std::size_t fromSize;
    std::size_t toSize;
  };
  const std::size_t windowEnd = 256 * 1024 * 8 - 7;  // the codes start on bit 7 of the window's first byte
  // Each of these sizes restores 2 MiB, which the sanitizers make slow.
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t aroundWindowEnd = 8 * 3;
#else
  const std::size_t aroundWindowEnd = 8 * 16;
#endif
  const std::vector<Way> ways = {
      {"tiny chunks on 2 threads", {2, DecodeSettings::Chunking::ALWAYS, TINY_CHUNKS}, 1, 1200},
      {"small chunks on 3 threads", {3, DecodeSettings::Chunking::ALWAYS, SMALL_CHUNKS}, 10000, 14000},
      {"windowed", {1, DecodeSettings::Chunking::NEVER, {}}, windowEnd - aroundWindowEnd, windowEnd + aroundWindowEnd},
  };
  std::mt19937 random(77);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    for (std::size_t size = way.fromSize; size <= way.toSize; ++size) {
      if ((39 + size) % 8 != 0) continue;
      std::vector<int> symbols(size);
      for (int& symbol : symbols) symbol = static_cast<int>(random() % 2);
      Bytes series = archiveOf(code, symbols);
      ASSERT_EQ(series.back(), 0) << "the codes end on a byte";
      const auto firstBytes = static_cast<std::int64_t>(series.size());
      series.insert(series.end(), second.begin(), second.end());
      MemorySource source(series);
      MemorySink sink;
      ArchiveSeries found;
      const Result result = restoreSeries(source, 0, sink, PassControl{}, found, way.settings);
      ASSERT_TRUE(result.ok()) << size << " codes: " << faultMessage(result.fault);
      ASSERT_EQ(found.archives, 2) << size << " codes; bytes left after the first: " << found.trailingBytes;
      ASSERT_EQ(found.archiveBytes, firstBytes + static_cast<std::int64_t>(second.size())) << size << " codes";
      // Alone and without that byte, the archive is the bytes it has.
      MemorySource alone(std::span(series.data(), static_cast<std::size_t>(firstBytes - 1)));
      MemorySink restored;
      ASSERT_TRUE(restoreSeries(alone, 0, restored, PassControl{}, found, way.settings).ok()) << size << " codes";
      ASSERT_EQ(found.archives, 1) << size << " codes";
      ASSERT_EQ(found.archiveBytes, firstBytes - 1) << size << " codes";
    }
  }
}

TEST(ChunkedDecoding, LargeArchivesTakeTheChunkedPathByThemselves) {
  // Past the size where chunks pay, the plain fast path chooses them; the
  // bytes and percentages stay those of the windowed decoding.
  std::mt19937 random(6);
  const Shape shape{"text", huffmanCode(englishWeights()), englishWeights()};
  const std::vector<int> symbols = drawSymbols(random, shape.weights, 2 * 1024 * 1024 + 3);
  const Bytes archive = archiveOf(shape.code, symbols);
  DecodeSettings window;
  window.chunking = DecodeSettings::Chunking::NEVER;
  const Restored windowed = test::restoreInMemory(archive, window);
  const Restored chosen = test::restoreInMemory(archive);
  ASSERT_FALSE(windowed.stopMessage);
  ASSERT_FALSE(chosen.stopMessage);
  EXPECT_TRUE(chosen.bytes == valuesOf(shape.code, symbols));
  EXPECT_EQ(chosen.percents, windowed.percents);
  Bytes cut = archive;
  cut.resize(archive.size() - archive.size() / 5);
  const Restored cutWindowed = test::restoreInMemory(cut, window);
  const Restored cutChosen = test::restoreInMemory(cut);
  EXPECT_EQ(cutChosen.stopMessage, cutWindowed.stopMessage);
  EXPECT_EQ(cutChosen.percents, cutWindowed.percents);
}

}  // namespace
}  // namespace zep

namespace zep {
namespace {

// Gives the archive's bytes, then fails with EIO once `good` have gone.
class FailingSource final : public ByteSource {
 public:
  FailingSource(const Bytes& bytes, std::size_t good) : bytes_(bytes), good_(good) {}
  int readAt(std::uint8_t*, std::size_t, std::int64_t) const override { return EIO; }

 protected:
  int take(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    if (position_ >= good_) return EIO;
    got = std::min({size, good_ - position_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += got;
    return 0;
  }
  int restart() override { return ESPIPE; }

 private:
  const Bytes& bytes_;
  std::size_t good_;
  std::size_t position_ = 0;
};

// Takes `room` bytes, then fails with ENOSPC.
class FullSink final : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}

 protected:
  int put(const std::uint8_t*, std::size_t size) override {
    if (size > room_) return ENOSPC;
    room_ -= size;
    return 0;
  }

 private:
  std::size_t room_;
};

// Raises the cancel flag once `after` bytes are reported.
class CancellingObserver final : public PassObserver {
 public:
  CancellingObserver(std::atomic<bool>& cancel, std::int64_t after) : cancel_(cancel), after_(after) {}
  void restored(std::int64_t bytes) override {
    if (bytes >= after_) cancel_ = true;
  }

 private:
  std::atomic<bool>& cancel_;
  std::int64_t after_;
};

DecodeSettings chunkedOnThreads(int threads) {
  DecodeSettings settings;
  settings.threads = threads;
  settings.chunking = DecodeSettings::Chunking::ALWAYS;
  settings.geometry = SMALL_CHUNKS;
  return settings;
}

TEST(ChunkedDecoding, AFullDiskIsHeardAsOnOneThread) {
  // The restored bytes reported before a write fails are those of the
  // rounds written before it, whether the calling thread writes alone or
  // the helpers and it take the writes in turn.
  const Bytes input = test::text(300 * 1024, 6);
  const Bytes archive = test::compressInMemory(input).archive;
  std::vector<std::int64_t> alone;
  for (int threads = 1; threads <= 4; ++threads) {
    MemorySource source(archive);
    FullSink sink(input.size() / 3);
    std::vector<std::int64_t> reports;
    ReportCollector collector(reports);
    const Result result = restoreArchive(source, sink, PassControl{&collector, nullptr}, chunkedOnThreads(threads));
    EXPECT_EQ(result.fault, Fault::IO) << threads << " threads";
    EXPECT_EQ(result.error, ENOSPC) << threads << " threads";
    if (threads == 1) {
      alone = reports;
      ASSERT_FALSE(alone.empty()) << "rounds were written before the disk was full";
      EXPECT_LE(alone.back(), static_cast<std::int64_t>(input.size() / 3)) << "no more heard than the disk took";
    } else {
      EXPECT_EQ(reports, alone) << threads << " threads";
    }
  }
}

// Keeps what it is given, taking a while over each write, and notes a
// write that began while another was still going on.
class SlowSink final : public ByteSink {
 public:
  Bytes bytes;
  std::atomic<bool> overlapped{false};

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return 0;
  }
  int putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) override {
    if (writing_.exchange(true)) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const int error = ByteSink::putPieces(pieces, count, taken);
    writing_ = false;
    return error;
  }

 private:
  std::atomic<bool> writing_{false};
};

TEST(ChunkedDecoding, WritesStayInOrderWhicheverThreadTakesThem) {
  // With writes slower than the decoding, the helpers and the calling
  // thread (waiting for room, or at the end) all come to take them: one at
  // a time, every round once, in order, and reported as on one thread.
  const Bytes input = test::text(200 * 1024, 8);
  const Bytes archive = test::compressInMemory(input).archive;
  std::vector<std::int64_t> alone;
  for (const int threads : {1, 2, 3, 5, 9}) {
    MemorySource source(archive);
    SlowSink sink;
    std::vector<std::int64_t> reports;
    ReportCollector collector(reports);
    const Result result = restoreArchive(source, sink, PassControl{&collector, nullptr}, chunkedOnThreads(threads));
    EXPECT_TRUE(result) << threads << " threads";
    EXPECT_FALSE(sink.overlapped) << threads << " threads";
    EXPECT_TRUE(sink.bytes == input) << threads << " threads";
    if (threads == 1) {
      alone = reports;
    } else {
      EXPECT_EQ(reports, alone) << threads << " threads";
    }
  }
}

// A failed read, a full disk and the cancel flag end the chunked decoding,
// in small chunks and as the fast path chooses it: with the failure's errno,
// or as cancelled.
TEST(ChunkedDecoding, FailuresAndTheCancelFlagEndTheRun) {
  const Bytes input = test::text(300 * 1024, 5);
  const Bytes archive = test::compressInMemory(input).archive;
  for (const int threads : {1, 3}) {
    for (const DecodeSettings& settings : {chunkedOnThreads(threads), DecodeSettings{}}) {
      const bool chunked = settings.chunking == DecodeSettings::Chunking::ALWAYS;
      const std::string what = std::to_string(threads) + (chunked ? " threads, small chunks" : " threads, as chosen");
      {
        FailingSource source(archive, archive.size() / 2);
        MemorySink sink;
        const Result result = restoreArchive(source, sink, {}, settings);
        EXPECT_EQ(result.fault, Fault::IO) << what;
        EXPECT_EQ(result.error, EIO) << what;
      }
      {
        MemorySource source(archive);
        FullSink sink(input.size() / 3);
        const Result result = restoreArchive(source, sink, {}, settings);
        EXPECT_EQ(result.fault, Fault::IO) << what;
        EXPECT_EQ(result.error, ENOSPC) << what;
      }
      {
        MemorySource source(archive);
        MemorySink sink;
        std::atomic<bool> cancel{false};
        CancellingObserver observer(cancel, 64 * 1024);
        const Result result =
            restoreArchive(source, sink, PassControl{&observer, &cancel}, settings);
        EXPECT_EQ(result.fault, Fault::CANCELLED) << what;
        // In small chunks the stop comes rounds before the end.
        if (chunked) {
          EXPECT_LT(sink.bytes.size(), input.size()) << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zep
