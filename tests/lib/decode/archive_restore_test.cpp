// SPDX-License-Identifier: MIT
// Restoring archives in memory: exact output for known archives, round trips
// through archives of many shapes, the progress reports, and the refusal of
// damaged archives with the fault that names the damage.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "decode/archive_restore.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_edits.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/memory_restore.h"

namespace zep {
namespace {

using test::Bytes;
using test::cut;
using test::everyValue;
using test::skewed;

using Outcome = test::MemoryRestore;

// The chunked decoding at any size, in chunks of a few hundred bits and
// rounds of three chunks, on four threads (as far as there are cores).
DecodeSettings smallChunks() {
  DecodeSettings settings;
  settings.threads = 4;
  settings.chunking = DecodeSettings::Chunking::ALWAYS;
  settings.geometry = ChunkGeometry{100, 3};
  return settings;
}

// The bit-by-bit outcome; the table-driven path, as it chooses and in
// chunks, must agree with it on the verdict, the progress reports and, when
// it restores, every byte. (How many bytes reached the sink before a stop
// may differ: the paths write in pieces of different sizes, and a stopped
// run throws them away.)
Outcome restore(const Bytes& archive) {
  const Outcome plain = test::restoreBitByBitInMemory(archive);
  for (const bool chunked : {false, true}) {
    const Outcome fast = test::restoreInMemory(archive, chunked ? smallChunks() : DecodeSettings{});
    EXPECT_EQ(fast.fault, plain.fault) << (chunked ? "chunked" : "fast");
    EXPECT_EQ(fast.percents, plain.percents) << (chunked ? "chunked" : "fast");
    if (plain.fault == Fault::NONE) {
      EXPECT_EQ(fast.bytes, plain.bytes) << (chunked ? "chunked" : "fast");
    }
  }
  return plain;
}

Bytes hex(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// The archives the compressor writes for these files, byte for byte.
TEST(RestoreArchive, KnownArchivesGiveTheirFiles) {
  struct Case {
    const char* name;
    Bytes archive;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"one byte", hex({0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x14}), hex({0x41})},
      {"two values", hex({0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x60, 0x14, 0x06, 0x0A, 0x85, 0x00}), hex({0x41, 0x42})},
      {"codes end on a byte boundary", hex({0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x17, 0x00}),
       hex({0x41, 0x41, 0x41})},
      {"ten bytes, root inside",
       hex({0x0A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x60, 0x16, 0x04, 0x11, 0xC0, 0x48, 0x18, 0x66, 0x81,
            0x00, 0x51, 0x9E, 0x04, 0x41, 0xC6, 0x93, 0x7D, 0x44, 0x80}),
       hex({0x61, 0x61, 0x61, 0x61, 0x61, 0x62, 0x62, 0x63, 0x20, 0x64})},
  };
  for (const Case& c : cases) {
    const Outcome outcome = restore(c.archive);
    EXPECT_EQ(outcome.fault, Fault::NONE) << c.name;
    EXPECT_EQ(outcome.bytes, c.file) << c.name;
  }
}

TEST(RestoreArchive, RoundTripsOfManyShapes) {
  struct Case {
    const char* name;
    Bytes input;
  };
  const std::vector<Case> cases = {
      {"a single byte 0", Bytes{0}},
      {"text", test::bytesOf("The quick brown fox jumps over the lazy dog, 0123456789.\n")},
      {"one value, 30000 times", Bytes(30000, 0xE5)},
      {"every value, several times", everyValue(5, 7)},
      {"every value once", everyValue(1, 7)},
      {"skewed, 25000 bytes", skewed(25000, 7, 1.0 / 3)},
      {"broad, 70001 bytes", skewed(70001, 11, 1.0 / 60)},
      {"exactly one output block", skewed(5000, 3, 1.0 / 4)},
      {"two blocks and a part", skewed(12345, 5, 1.0 / 9)},
      {"Fibonacci counts: codes to 27 bits", test::fibonacciBytes(28)},
  };
  for (const Case& c : cases) {
    for (test::Numbering numbering : {test::Numbering::RootFirst, test::Numbering::RootLast}) {
      const Outcome outcome = restore(test::buildArchive(c.input, numbering));
      EXPECT_EQ(outcome.fault, Fault::NONE) << c.name;
      EXPECT_EQ(outcome.bytes, c.input) << c.name;
    }
  }
}

// The compressor's own archives, made in memory, of many sizes and spreads.
TEST(RestoreArchive, ArchivesOfTheCompressorComeBack) {
  const std::vector<std::size_t> sizes = {1, 2, 255, 1024, 4097, 9999, 10001, 20001};
  for (std::size_t size : sizes) {
    for (int spread : {1, 3, 40, 255}) {
      const Bytes input = skewed(size, static_cast<unsigned>(size) + static_cast<unsigned>(spread), 1.0 / spread);
      const Bytes archive = test::compressInMemory(input).archive;
      const Outcome outcome = restore(archive);
      EXPECT_EQ(outcome.fault, Fault::NONE) << size << "/" << spread;
      EXPECT_EQ(outcome.bytes, input) << size << "/" << spread;
    }
  }
  const Bytes all = everyValue(2, 7);
  EXPECT_EQ(restore(test::compressInMemory(all).archive).bytes, all);
}

// No prefix of an archive that lacks a needed byte restores anything
// wrong: each is refused, and only the completion byte may be left out.
TEST(RestoreArchive, EveryCutOfAnArchiveIsRefused) {
  const Bytes input = skewed(600, 21, 1.0 / 5);
  const Bytes archive = test::compressInMemory(input).archive;
  for (std::size_t length = 0; length < archive.size(); ++length) {
    const Outcome outcome = restore(cut(archive, length));
    if (outcome.fault == Fault::NONE) {
      EXPECT_EQ(length, archive.size() - 1) << "only the completion byte can be spared";
      EXPECT_EQ(outcome.bytes, input);
      continue;
    }
    EXPECT_EQ(outcome.fault, length < HEADER_BYTES ? Fault::SHORT_HEADER : Fault::CUT_OFF) << length;
  }
}

// Any single flipped bit is either refused with one of the archive's faults
// or still gives exactly originalSize bytes; nothing hangs or reads astray.
TEST(RestoreArchive, FlippedBitsAreRefusedOrDecodeToTheAnnouncedSize) {
  const std::set<Fault> archiveFaults = {Fault::SHORT_HEADER, Fault::SIZE_OUT_OF_RANGE, Fault::NODE_COUNT,
                                         Fault::ROOT_RANGE,   Fault::CHILD_RANGE,       Fault::NOT_ONE_TREE,
                                         Fault::LEAF_ROOT,    Fault::ABSENT_CHILD,      Fault::CUT_OFF};
  const Bytes input = skewed(300, 31, 1.0 / 6);
  const Bytes archive = test::compressInMemory(input).archive;
  int refused = 0;
  for (std::size_t bit = 0; bit < archive.size() * 8; ++bit) {
    Bytes damaged = archive;
    damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
    const Outcome outcome = restore(damaged);
    if (outcome.fault != Fault::NONE) {
      EXPECT_TRUE(archiveFaults.count(outcome.fault)) << bit << ": " << faultMessage(outcome.fault);
      ++refused;
      continue;
    }
    const ArchiveHeader header = decodeHeader(damaged.data(), damaged.size());
    EXPECT_EQ(outcome.bytes.size(), static_cast<std::size_t>(header.originalSize)) << bit;
  }
  EXPECT_GT(refused, 0);
}

TEST(RestoreArchive, BytesAfterTheLastCodeAreIgnored) {
  const Bytes input = skewed(3000, 2, 1.0 / 5);
  Bytes archive = test::buildArchive(input);
  archive.insert(archive.end(), {0xFF, 0x00, 0xAB, 0xCD});
  const Outcome outcome = restore(archive);
  EXPECT_EQ(outcome.fault, Fault::NONE);
  EXPECT_EQ(outcome.bytes, input);
}

TEST(RestoreArchive, LastByteOnABoundaryNeedsNoCompletionByte) {
  // Records of 21 bits and 3 one-bit codes: 24 bits, so the completion byte
  // is all the stream has after them; without it nothing is missing.
  test::StreamBits bits;
  test::appendRecords(bits, {test::innerRecord(1, test::ABSENT), test::leafRecord(0x41)});
  for (int i = 0; i < 3; ++i) bits.bit(true);
  ASSERT_EQ(bits.size(), 24u);
  Bytes archive = test::headerBytes(3, 1, 0);
  const Bytes stream = bits.packedOnly();
  archive.insert(archive.end(), stream.begin(), stream.end());
  const Outcome outcome = restore(archive);
  EXPECT_EQ(outcome.fault, Fault::NONE) << faultMessage(outcome.fault);
  EXPECT_EQ(outcome.bytes, hex({0x41, 0x41, 0x41}));
}

TEST(RestoreArchive, PercentageEvery1024Bytes) {
  struct Case {
    std::size_t size;
    std::vector<std::int32_t> percents;
  };
  const std::vector<Case> cases = {
      {1023, {}},
      {1024, {100}},
      {3000, {34, 68}},
      {4096, {25, 50, 75, 100}},
      {5000, {20, 40, 61, 81}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = restore(test::buildArchive(skewed(c.size, 1, 1.0 / 4)));
    EXPECT_EQ(outcome.fault, Fault::NONE);
    EXPECT_EQ(outcome.percents, c.percents) << c.size << " bytes";
  }
}

// Each damage is refused with the fault that names it, on every path.
TEST(RestoreArchive, DamagedArchivesAreRefused) {
  for (const test::DamagedArchive& damaged : test::damagedArchives()) {
    EXPECT_EQ(restore(damaged.bytes).fault, damaged.fault) << damaged.name;
  }
}

// A cut-off archive stops where its real bytes end, not only at the end.
TEST(RestoreArchive, CutOffIsNoticedWhereTheArchiveEnds) {
  // One byte value: 21 bits of records, then one bit per byte.
  const Bytes archive = cut(test::buildArchive(Bytes(30000, 'x')), 8 + 2000);
  const Outcome outcome = restore(archive);
  EXPECT_EQ(outcome.fault, Fault::CUT_OFF);
  // 16000 - 21 codes are there: 15 progress reports, and no more.
  EXPECT_EQ(outcome.percents.size(), 15u);
  EXPECT_EQ(outcome.bytes.size(), 15000u) << "three whole output blocks were written before the end";
}

}  // namespace
}  // namespace zep
