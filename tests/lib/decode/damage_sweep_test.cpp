// SPDX-License-Identifier: MIT
// Damaged archives: for archives made by the built zep-up, every cut-off
// length and a few hundred single-bit flips (fixed seed). The restore in
// memory takes all of them; the built zep-down takes a sample, each on a
// copy in a scratch directory. Each one either restores (damage that no
// check can see) or stops with its fault; it never crashes or hangs, and
// a stopped run leaves the file exactly as it was and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "decode/archive_restore.h"
#include "common/memory_io.h"
#include "tests/support/archive_edits.h"
#include "tests/support/inputs.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// The sanitizers make every run many times slower: their build runs the
// program on a thinner sample and flips fewer bits (the restore in memory
// still takes every cut-off length).
#if defined(__SANITIZE_ADDRESS__)
constexpr int PROGRAM_SAMPLE_DIVISOR = 4;
constexpr int FLIPS_PER_ARCHIVE = 150;
#else
constexpr int PROGRAM_SAMPLE_DIVISOR = 1;
constexpr int FLIPS_PER_ARCHIVE = 300;
#endif

constexpr double LONGEST_RUN_SECONDS = 5;

struct Outcome {
  Fault fault = Fault::NONE;  // why it stopped, when it did
  Bytes bytes;
  std::int64_t archiveBytes = 0;  // where the archive ends, when restored
  bool restored = false;
};

Outcome restoreInMemory(const Bytes& archive) {
  MemorySource source(archive);
  MemorySink sink;
  Outcome outcome;
  ArchiveReader reader(source);
  Result done = reader.readHeader();
  if (done) done = reader.readCheckedTree();
  // zep-down knows its file's length, as a buffer's is known.
  if (done) done = reader.checkLength(static_cast<std::int64_t>(archive.size()));
  std::vector<std::uint8_t> after;
  if (done) done = reader.decodeToEnd(sink, PassControl{}, outcome.archiveBytes, after);
  outcome.fault = done.fault;
  outcome.restored = done.ok();
  // Damage is refused as damage: never as a failing system call, memory
  // running out or a stop.
  if (!outcome.restored) {
    EXPECT_GE(done.fault, Fault::SHORT_HEADER) << faultMessage(done.fault);
    EXPECT_LE(done.fault, Fault::CUT_OFF) << faultMessage(done.fault);
  }
  outcome.bytes = std::move(sink.bytes);
  return outcome;
}

std::int32_t announcedSize(const Bytes& archive) {
  return static_cast<std::int32_t>(std::uint32_t{archive[0]} | std::uint32_t{archive[1]} << 8 |
                                   std::uint32_t{archive[2]} << 16 | std::uint32_t{archive[3]} << 24);
}

struct Sample {
  std::string title;
  Bytes input;
  Bytes archive;
  std::int64_t totalBits = 0;   // records and codes
  std::int64_t recordBytes = 0;  // header and tree records, rounded up
};

Sample makeSample(const std::string& title, const Bytes& input) {
  TempDir dir;
  writeFile(dir.file("input.dat"), input);
  ProgramRun run;
  run.arguments = {"input.dat"};
  run.directory = dir.path();
  const ProgramResult result = runProgram(ZEP_UP, run);
  if (result.exitStatus != 0) throw std::runtime_error("zep-up failed: " + result.output);
  Sample sample{title, input, readFile(dir.file("INPUT.zep"))};
  const ReferenceArchive read = readReferenceArchive(sample.archive);
  if (!read.fault.empty() || read.restored != input) throw std::runtime_error("zep-up wrote a bad archive");
  sample.totalBits = read.totalBits;
  sample.recordBytes = 8 + (read.recordBits + 7) / 8;
  return sample;
}

// The tests' sample inputs (inputs.h), each as zep-up writes it.
std::vector<Sample> samples() {
  std::vector<Sample> all;
  for (const SampleInput& sample : sampleInputs()) all.push_back(makeSample(sample.name, sample.input));
  return all;
}

// What a sweep tried, printed with the test's output.
struct Tally {
  int cases = 0;
  int restored = 0;
  int programRuns = 0;
  void print(const std::string& what, const std::string& title) const {
    std::cout << "[ sweep    ] " << title << ": " << cases << " " << what << ", " << restored << " restored, "
              << cases - restored << " stopped, " << programRuns << " through zep-down\n";
  }
};

// One damaged archive through the built zep-down, in a directory of its own.
// The result must agree with the restore in memory.
void checkProgram(const Bytes& damaged, const Outcome& inMemory, Tally& tally) {
  ++tally.programRuns;
  TempDir dir;
  writeFile(dir.file("DAMAGED.ZEP"), damaged);
  ProgramRun run;
  run.arguments = {"DAMAGED.ZEP"};
  run.directory = dir.path();
  run.input = "RESTORED\n";
  run.timeoutSeconds = 20;
  const ProgramResult result = runProgram(ZEP_DOWN, run);
  ASSERT_FALSE(result.timedOut);
  ASSERT_FALSE(result.killedBySignal) << result.output;
  EXPECT_LT(result.seconds, LONGEST_RUN_SECONDS);
  // A flip that shortens the announced length leaves bytes after the
  // archive's end; only transfer padding may go with it.
  const Bytes trailing(damaged.begin() + std::min<std::int64_t>(inMemory.archiveBytes,
                                                                 static_cast<std::int64_t>(damaged.size())),
                       damaged.end());
  const bool padding = trailing.size() < 128 && (std::all_of(trailing.begin(), trailing.end(), [](std::uint8_t b) { return b == 0; }) ||
                                                 std::all_of(trailing.begin(), trailing.end(), [](std::uint8_t b) { return b == 0x1A; }));
  if (inMemory.restored && !padding) {
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find(std::to_string(trailing.size()) + " bytes follow the archive"), std::string::npos)
        << result.output;
    EXPECT_EQ(readFile(dir.file("DAMAGED.ZEP")), damaged);
  } else if (inMemory.restored) {
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"RESTORED"});
    if (fileExists(dir.file("RESTORED"))) {
      EXPECT_EQ(readFile(dir.file("RESTORED")), inMemory.bytes);
    }
  } else {
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find(std::string(faultMessage(inMemory.fault))), std::string::npos) << result.output;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"DAMAGED.ZEP"});
    EXPECT_EQ(readFile(dir.file("DAMAGED.ZEP")), damaged);
  }
}

// The cut-off lengths to try: all of them for a small archive; for a big one
// every length up to a little past the tree records, a stride through the
// codes, and the last few.
std::vector<std::size_t> cutLengths(const Sample& sample) {
  std::vector<std::size_t> lengths;
  const std::size_t size = sample.archive.size();
  const std::size_t dense = static_cast<std::size_t>(sample.recordBytes) + 256;
  for (std::size_t length = 0; length < size; ++length) {
    if (length < dense || length + 16 >= size || length % 997 == 0) lengths.push_back(length);
  }
  return lengths;
}

TEST(DamageSweep, EveryCutOffIsCaughtOrHarmless) {
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.title);
    // The last byte that holds a bit of a code; anything after it holds only
    // completion bits, which no reader takes.
    const std::size_t needed = 8 + static_cast<std::size_t>((sample.totalBits + 7) / 8);
    const std::vector<std::size_t> lengths = cutLengths(sample);
    Tally tally;
    const std::size_t programStride =
        std::max<std::size_t>(1, lengths.size() / 60) * PROGRAM_SAMPLE_DIVISOR;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      const std::size_t length = lengths[k];
      SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(sample.archive.size()));
      const Bytes shorter = cut(sample.archive, length);
      const Outcome outcome = restoreInMemory(shorter);
      ++tally.cases;
      tally.restored += outcome.restored ? 1 : 0;
      // Only the completion bits may go unnoticed, and then nothing is lost.
      ASSERT_EQ(outcome.restored, length >= needed) << faultMessage(outcome.fault);
      if (outcome.restored) {
        EXPECT_EQ(outcome.bytes, sample.input);
      }
      if (k % programStride == 0 || length + 2 >= sample.archive.size()) checkProgram(shorter, outcome, tally);
    }
    tally.print("cut-off lengths", sample.title);
  }
}

TEST(DamageSweep, EveryBitFlipIsCaughtOrRestoresTheAnnouncedLength) {
  std::mt19937 random(2026);
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.title);
    const std::int64_t bits = static_cast<std::int64_t>(sample.archive.size()) * 8;
    const std::int64_t firstCompletionBit = 64 + sample.totalBits;
    Tally tally;
    constexpr int programEvery = 6 * PROGRAM_SAMPLE_DIVISOR;
    for (int k = 0; k < FLIPS_PER_ARCHIVE; ++k) {
      // Half of the flips go into the header and tree records, where a flip
      // changes the most.
      const std::int64_t range = k % 2 == 0 ? std::min(bits, sample.recordBytes * 8) : bits;
      const std::int64_t bit = std::uniform_int_distribution<std::int64_t>(0, range - 1)(random);
      SCOPED_TRACE("bit " + std::to_string(bit) + " of " + std::to_string(bits));
      Bytes damaged = sample.archive;
      damaged[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
      const Outcome outcome = restoreInMemory(damaged);
      ++tally.cases;
      tally.restored += outcome.restored ? 1 : 0;
      if (outcome.restored) {
        EXPECT_EQ(static_cast<std::int64_t>(outcome.bytes.size()), announcedSize(damaged));
        if (bit < 32) {
          // A changed length restores the same codes, as far as they go.
          const std::size_t common = std::min(outcome.bytes.size(), sample.input.size());
          EXPECT_TRUE(std::equal(sample.input.begin(), sample.input.begin() + static_cast<long>(common),
                                 outcome.bytes.begin()));
        }
      }
      if (bit >= firstCompletionBit) {
        EXPECT_TRUE(outcome.restored) << faultMessage(outcome.fault);
        EXPECT_EQ(outcome.bytes, sample.input);
      }
      if (k % programEvery == 0 || bit >= firstCompletionBit) checkProgram(damaged, outcome, tally);
    }
    tally.print("bit flips", sample.title);
  }
}

}  // namespace
}  // namespace zep::test
