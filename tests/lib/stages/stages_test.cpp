// SPDX-License-Identifier: MIT
// The stages the screen programs run (stages/stages.h), through real files:
// the archive a file's compression writes and where it asks for it, what its
// observer hears and in what order, the restore's steps over intact and
// damaged archives, and a raised cancel flag.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/writeback.h"
#include "stages/stages.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/dirty_pages.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep {
namespace {

using test::Bytes;

// Every figure and moment an observer hears, in order.
class Recorder final : public PassObserver {
 public:
  void counted(std::int64_t bytes) override {
    if (bytes < lastCounted) events.push_back("counted went back");
    lastCounted = bytes;
  }
  void codesBegin(std::int64_t archiveBytes) override {
    if (lastCounted == 0) events.push_back("codes began before the counting");
    archiveBytesAtCodes = archiveBytes;
    ++codesBegun;
  }
  void coded(std::int64_t bytes, std::int64_t archiveBytes) override {
    if (codesBegun == 0) events.push_back("coded before the codes began");
    if (bytes < lastCoded) events.push_back("coded went back");
    lastCoded = bytes;
    lastArchiveBytes = archiveBytes;
  }
  void restored(std::int64_t bytes) override {
    if (bytes < lastRestored) events.push_back("restored went back");
    lastRestored = bytes;
  }
  void pieceDone() override { ++pieces; }

  std::vector<std::string> events;
  std::int64_t lastCounted = 0;
  std::int64_t lastCoded = 0;
  std::int64_t lastArchiveBytes = 0;
  std::int64_t lastRestored = 0;
  std::int64_t archiveBytesAtCodes = 0;  // the header's and records' whole bytes
  int codesBegun = 0;
  int pieces = 0;
};

File createFile(const std::string& path) {
  File file;
  EXPECT_TRUE(File::open(path, O_WRONLY | O_CREAT | O_TRUNC, file, 0600).ok()) << path;
  return file;
}

struct Compressed {
  Result result;
  std::int64_t archiveLength = 0;
  std::vector<std::int64_t> plannedLengths;  // one per call of openArchive
  Bytes archive;
};

Compressed compressThroughStage(const test::TempDir& dir, const Bytes& input, PassObserver& observer,
                                const std::atomic<bool>* cancel = nullptr) {
  test::writeFile(dir.file("input"), input);
  File in = test::openForReading(dir.file("input"));
  File out = createFile(dir.file("archive"));
  Compressed compressed;
  FileCompression compression;
  compressed.result = compression.takeRoom();
  if (!compressed.result) return compressed;
  compressed.result = compression.compress(
      in, static_cast<std::int64_t>(input.size()), observer, cancel,
      [&](std::int64_t archiveBytes, File*& archive) {
        compressed.plannedLengths.push_back(archiveBytes);
        archive = &out;
        return Result{};
      },
      compressed.archiveLength);
  EXPECT_TRUE(out.close().ok());
  compressed.archive = test::readFile(dir.file("archive"));
  return compressed;
}

// The first fault of the restore's steps, as zep-down takes them.
struct Restored {
  Result result;
  ArchiveInfo info;
  std::int64_t archiveBytes = 0;
  Bytes bytes;
  // What the page cache held of the restored file unwritten when the
  // restore returned, where the system says (test::dirtyBytes).
  std::optional<std::int64_t> dirtyLeft;
};

Restored restoreThroughStage(const test::TempDir& dir, const Bytes& archive, PassObserver& observer,
                             const std::atomic<bool>* cancel = nullptr) {
  test::writeFile(dir.file("to-restore"), archive);
  File in = test::openForReading(dir.file("to-restore"));
  File out = createFile(dir.file("restored"));
  Restored restored;
  FileRestore restore(in, cancel);
  restored.result = restore.takeRoom();
  if (restored.result) restored.result = restore.readHeader();
  if (restored.result) restored.result = restore.readCheckedTree();
  if (restored.result) {
    restored.info = restore.info();
    restored.result = restore.decodeToEnd(out, observer, restored.archiveBytes);
    restored.dirtyLeft = test::dirtyBytes(out.fd());
  }
  EXPECT_TRUE(out.close().ok());
  restored.bytes = test::readFile(dir.file("restored"));
  return restored;
}

TEST(Stages, CompressionWritesTheLibrarysArchiveAtItsPlannedLength) {
  const std::vector<Bytes> inputs = {test::bytesOf("a"), test::text(5000, 1), test::uniform(300 * 1024, 2),
                                     test::skewed(3 * 128 * 1024 + 17, 3, 0.8)};
  for (const Bytes& input : inputs) {
    test::TempDir dir;
    Recorder heard;
    const Compressed compressed = compressThroughStage(dir, input, heard);
    ASSERT_TRUE(compressed.result.ok()) << input.size();
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(compressBuffer(input, expected).ok());
    EXPECT_EQ(compressed.archive, expected) << input.size() << " bytes";
    ASSERT_EQ(compressed.plannedLengths.size(), 1u);
    EXPECT_EQ(compressed.plannedLengths[0], compressed.archiveLength);
    EXPECT_EQ(compressed.archiveLength, static_cast<std::int64_t>(expected.size()));

    // Counting ends on the whole input; the codes begin once, after the
    // header and records, and every coded figure comes after that.
    EXPECT_EQ(heard.lastCounted, static_cast<std::int64_t>(input.size()));
    EXPECT_EQ(heard.codesBegun, 1);
    EXPECT_GT(heard.archiveBytesAtCodes, 8);
    EXPECT_LT(heard.archiveBytesAtCodes, compressed.archiveLength);
    EXPECT_GT(heard.pieces, 0);
    for (const std::string& event : heard.events) {
      EXPECT_EQ(event.find("before"), std::string::npos) << event;
      EXPECT_EQ(event.find("back"), std::string::npos) << event;
    }
    EXPECT_LE(heard.lastCoded, static_cast<std::int64_t>(input.size()));
    EXPECT_LE(heard.lastArchiveBytes, compressed.archiveLength);
  }
}

TEST(Stages, RestoreGivesBackTheBytesAndTheArchivesLength) {
  const Bytes input = test::text(700 * 1024, 4);
  std::vector<std::uint8_t> archive;
  ASSERT_TRUE(compressBuffer(input, archive).ok());
  // Bytes after the archive are the program's to judge: the restore stops
  // where the archive ends.
  Bytes followed = archive;
  followed.insert(followed.end(), {0x1A, 0x1A, 0x1A});
  for (const Bytes& file : {archive, followed}) {
    test::TempDir dir;
    Recorder heard;
    const Restored restored = restoreThroughStage(dir, file, heard);
    ASSERT_TRUE(restored.result.ok()) << static_cast<int>(restored.result.fault);
    EXPECT_EQ(restored.bytes, input);
    EXPECT_EQ(restored.archiveBytes, static_cast<std::int64_t>(archive.size()));
    EXPECT_EQ(restored.info.originalSize, static_cast<std::int32_t>(input.size()));
    EXPECT_GT(heard.lastRestored, 0);
    EXPECT_LE(heard.lastRestored, static_cast<std::int64_t>(input.size()));
    EXPECT_TRUE(heard.events.empty()) << heard.events.front();
  }
}

// zep-down syncs the restored file before it replaces the archive; the
// restore starts its disk writes as it grows so that the sync has little
// left: when it returns, less than a window and its last write are dirty.
TEST(Stages, RestoreStartsTheRestoredFilesWritesAsItGrows) {
  const std::int64_t window = WritebackStarter::WINDOW_BYTES;
  const Bytes input = test::text(static_cast<std::size_t>(3 * window), 7);
  std::vector<std::uint8_t> archive;
  ASSERT_TRUE(compressBuffer(input, archive).ok());
  test::TempDir dir;
  Recorder heard;
  const Restored restored = restoreThroughStage(dir, archive, heard);
  ASSERT_TRUE(restored.result.ok());
  EXPECT_EQ(restored.bytes, input);
  if (!WritebackStarter::systemStartsWrites() || !test::startedWritesShowIn(dir.path())) {
    GTEST_SKIP() << "no started writes to see here: the bytes alone were checked";
  }
  ASSERT_TRUE(restored.dirtyLeft.has_value());
  EXPECT_LE(*restored.dirtyLeft, 2 * window);
}

TEST(Stages, DamagedArchivesAreRefusedWithTheirFault) {
  for (const test::DamagedArchive& damaged : test::damagedArchives()) {
    test::TempDir dir;
    Recorder heard;
    EXPECT_EQ(restoreThroughStage(dir, damaged.bytes, heard).result.fault, damaged.fault) << damaged.name;
  }
}

TEST(Stages, ARaisedCancelFlagStopsEitherStage) {
  const Bytes input = test::text(200 * 1024, 5);
  const std::atomic<bool> cancel{true};
  test::TempDir dir;
  Recorder heard;
  const Compressed compressed = compressThroughStage(dir, input, heard, &cancel);
  EXPECT_EQ(compressed.result.fault, Fault::CANCELLED);
  EXPECT_TRUE(compressed.plannedLengths.empty()) << "the archive was asked for after a cancel";

  std::vector<std::uint8_t> archive;
  ASSERT_TRUE(compressBuffer(input, archive).ok());
  const Restored restored = restoreThroughStage(dir, archive, heard, &cancel);
  EXPECT_EQ(restored.result.fault, Fault::CANCELLED);
}

TEST(Stages, AnArchiveThatCannotBeOpenedEndsTheCompressionWithItsFault) {
  test::TempDir dir;
  const Bytes input = test::text(4000, 6);
  test::writeFile(dir.file("input"), input);
  File in = test::openForReading(dir.file("input"));
  FileCompression compression;
  ASSERT_TRUE(compression.takeRoom().ok());
  Recorder heard;
  std::int64_t archiveLength = -1;
  const Result result = compression.compress(
      in, static_cast<std::int64_t>(input.size()), heard, nullptr,
      [](std::int64_t, File*&) { return Result{Fault::IO, ENOSPC}; }, archiveLength);
  EXPECT_EQ(result.fault, Fault::IO);
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_EQ(heard.codesBegun, 0);
}

}  // namespace
}  // namespace zep
