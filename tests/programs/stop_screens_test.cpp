// SPDX-License-Identifier: MIT
// A run stopped part-way shows the screen the byte-by-byte flow shows when
// it stops at the same point: the fast passes keep progress back between
// frames, and a stop must bring it onto the screen before its report. Each
// case runs a program's steps inside the run guard, once on the fast path
// and once on the plain one, and compares the stop screens cell by cell
// (characters, colours, cursor, current colours).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "decode/archive_restore.h"
#include "decompressor/decompressor_driver.h"
#include "api/fault_texts.h"
#include "decompressor/restore_screens.h"
#include "threads/worker_pool.h"
#include "common/memory_io.h"
#include "shared/stop/run_stop.h"
#include "tests/support/thread_seam.h"
#include "tests/support/percent_observer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bit_by_bit_coders.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/screen_text.h"

namespace zep {
namespace {

using test::Bytes;
using test::rowText;

// A disk with room for `room` bytes: the write that would pass it fails.
class FillingSink final : public ByteSink {
 public:
  explicit FillingSink(std::int64_t room) : room_(room) {}

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    if (written_ + static_cast<std::int64_t>(size) > room_) return ENOSPC;
    written_ += static_cast<std::int64_t>(size);
    (void)data;
    return 0;
  }

 private:
  std::int64_t room_;
  std::int64_t written_ = 0;
};

// For the tests' scope, only `allowed` thread starts succeed.
struct ThreadStartLimit {
  explicit ThreadStartLimit(int allowed) { limitThreadStartsForTesting(allowed); }
  ~ThreadStartLimit() { limitThreadStartsForTesting(-1); }
};

void expectSameScreen(const Console& shown, const Console& expected) {
  const Screen& a = shown.screen;
  const Screen& b = expected.screen;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    EXPECT_EQ(rowText(a, row), rowText(b, row)) << "row " << row;
    // The first cell that differs in character or colour, if any.
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (a.cell(row, column) == b.cell(row, column)) continue;
      const Cell got = a.cell(row, column);
      const Cell want = b.cell(row, column);
      ADD_FAILURE() << "row " << row << " column " << column << ": character " << int{got.character} << " colour "
                    << got.attribute.foreground() << (got.attribute.blink() ? " blinking" : "") << ", expected "
                    << int{want.character} << " colour " << want.attribute.foreground()
                    << (want.attribute.blink() ? " blinking" : "");
      break;
    }
  }
  EXPECT_EQ(a.rawRow(), b.rawRow());
  EXPECT_EQ(a.rawColumn(), b.rawColumn());
  EXPECT_EQ(a.currentForeground(), b.currentForeground());
  EXPECT_EQ(a.currentBackground(), b.currentBackground());
}

// The inputs hold every byte value equally often: every code is 8 bits, so
// after k input bytes the coded stream holds exactly k whole bytes past the
// header and the tree records, on both paths. That fixes where each path's
// writes fall: the plain one writes a 5000-byte block at every 5000 input
// bytes, the fast one writes a chunk's bytes at every CHUNK_BYTES input bytes.
struct CompressorStop {
  const char* title;
  std::size_t rounds;     // of all 256 byte values
  std::int64_t room;      // bytes past the header and the tree records
  int threadStarts;       // allowed; -1: as many as the plan wants
};

TEST(StopScreens, CompressorStoppedByAFullDiskWhileCoding) {
  const std::vector<CompressorStop> cases = {
      // Inside the tree records: both stop before "Compressing ZEP...".
      {"disk full in the tree records", 80, -100, -1},
      // 20480 bytes, one chunk: the plain path fails at its last write after
      // the codes, the fast path at the chunk's write; both after every
      // progress block.
      {"disk full at the end of a small input", 80, 20200, -1},
      // 614400 bytes on worker threads: the fast path fails writing chunk 4
      // (input bytes up to 524288), the plain path writing the block of input
      // bytes up to 525000; both have shown the block for 524288 last.
      {"disk full deep in a large input, on worker threads", 2400, 522000, -1},
      {"the same with no thread to be had", 2400, 522000, 0},
      {"the same with one worker started before the others are refused", 2400, 522000, 1},
  };
  for (const CompressorStop& c : cases) {
    SCOPED_TRACE(c.title);
    const Bytes input = test::everyValue(c.rounds, 97);
    // Header and tree records: the whole archive less one byte per input
    // byte and the completion byte.
    const test::MemoryCompression whole = test::compressInMemory(input);
    const std::int64_t direct = whole.archiveLength - static_cast<std::int64_t>(input.size()) - 1;
    ASSERT_GT(direct + c.room, 0);

    const ThreadStartLimit limit(c.threadStarts);
    FillingSink plainDisk(direct + c.room);
    FillingSink fastDisk(direct + c.room);
    const test::GuardedCompression plain = test::compressGuarded(input, false, plainDisk);
    const test::GuardedCompression fast = test::compressGuarded(input, true, fastDisk);
    EXPECT_EQ(plain.exitStatus, EXIT_FAILED);
    EXPECT_EQ(fast.exitStatus, EXIT_FAILED);
    // The cases are made so that both stop with the same block shown last.
    if (plain.report && fast.report) {
      ASSERT_EQ(fast.report->lastBytesDone(), plain.report->lastBytesDone());
      ASSERT_EQ(fast.report->lastAfter(), plain.report->lastAfter());
    }
    expectSameScreen(*fast.console, *plain.console);

    // What the plain flow shows: the last block, and the message under it in
    // the block's colour.
    if (c.room > 0) {
      const Screen& screen = fast.console->screen;
      const int progressRow = fast.report->progressRow();
      EXPECT_EQ(rowText(screen, progressRow - 1), "Compressing ZEP...");
      EXPECT_EQ(rowText(screen, progressRow).rfind("Before: ", 0), 0u) << rowText(screen, progressRow);
      EXPECT_EQ(rowText(screen, progressRow + 3), "Disk full");
      EXPECT_EQ(screen.cell(progressRow + 3, 1).attribute, Attribute::make(8, false, 7));
    }
  }
}

// One byte value, a one-bit code each: the root's 1 side is the leaf, its 0
// side is missing. `goodBytes` codes, then a 0 bit: the walk of the next byte
// takes the missing branch. One-bit codes follow up to the announced count,
// so that the file is long enough for it and only the decoding finds the
// damage.
Bytes archiveDamagedAfter(std::int32_t originalSize, std::size_t goodBytes) {
  const std::string codes =
      std::string(goodBytes, '1') + "0" + std::string(static_cast<std::size_t>(originalSize) - goodBytes - 1, '1');
  return test::archiveOf(originalSize, 1, 0, {test::innerRecord(1, test::ABSENT), test::leafRecord('r')}, codes);
}

struct RestoreStop {
  const char* title;
  std::int32_t originalSize;
  std::size_t goodBytes;
  const char* statusRow;  // row 1 of the stop screen
  int threadStarts;
};

TEST(StopScreens, RestoreStoppedByADamagedArchive) {
  const std::vector<RestoreStop> cases = {
      {"before the first percentage", 4000000, 1000, "Decompressing Zep...", -1},
      {"right after a percentage", 4000000, 40 * 1024, "Decompressing Zep... 1 %", -1},
      // The last percentage before byte 3000001 is the one for 2999808.
      {"after 3,000,000 bytes", 4000000, 3000000, "Decompressing Zep... 74 %", -1},
      {"after 3,000,000 bytes, written on the calling thread", 4000000, 3000000, "Decompressing Zep... 74 %", 0},
  };
  for (const RestoreStop& c : cases) {
    SCOPED_TRACE(c.title);
    const Bytes archive = archiveDamagedAfter(c.originalSize, c.goodBytes);
    const ThreadStartLimit limit(c.threadStarts);
    TerminalSettings nowhere;
    nowhere.outputFd = -1;

    // zep-down itself, on a file.
    test::TempDir dir;
    test::writeFile(dir.file("DAMAGED.ZEP"), archive);
    Console program(nowhere);
    const int status =
        runGuarded(program, [&](Console& console) { return runDecompressor(console, dir.file("DAMAGED.ZEP")); });
    EXPECT_EQ(status, EXIT_FAILED);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"DAMAGED.ZEP"});

    // The byte-by-byte decoding, every percentage drawn as it comes.
    Console plain(nowhere);
    runGuarded(plain, [&](Console& console) {
      const StatusPosition position = showDecodingStart(console);
      MemorySource source(archive);
      MemorySink restored;
      test::PercentObserver observer(archive, [&](std::int32_t percent) { showPercentage(console, position, percent); });
      stopOnFault(test::restoreBitByBit(source, restored, observer.control()));
      return EXIT_FINISHED;
    });

    expectSameScreen(program, plain);
    EXPECT_EQ(rowText(program.screen, 1), c.statusRow);
    EXPECT_EQ(rowText(program.screen, 2), ABSENT_CHILD_MESSAGE);
  }
}

}  // namespace
}  // namespace zep
