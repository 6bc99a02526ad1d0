// SPDX-License-Identifier: MIT
// The start line, progress blocks and final report, cell for cell, and the
// rename command formed from the input's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressor/progress_report.h"
#include "compressor/work_file.h"
#include "shared/files/name_rules.h"
#include "shared/interpreter/rename_line.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/screen_text.h"

namespace zep::test {
namespace {

// Every cell of `row` from column 1 to `columns` carries `attribute`.
void expectAttribute(const Screen& screen, int row, int columns, Attribute attribute) {
  // Columns count from 1, and `columns` is the last one checked, so callers pass the full width of
  // a text, trailing blanks included.
  for (int column = 1; column <= columns; ++column) {
    // ASSERT leaves only this helper: the first wrong cell ends the scan, while the calling test
    // goes on.
    ASSERT_EQ(screen.cell(row, column).attribute, attribute) << "row " << row << " column " << column;
  }
}

// The final report shows which path a run took: it stays in the start line's red when no progress
// block came, and is dark grey after one.
const Attribute RED_ON_GREY = Attribute::make(4, false, 7);
const Attribute DARK_GREY_ON_GREY = Attribute::make(8, false, 7);

TEST(CompressorReport, ShortInputShowsNoProgressAndReportsInRed) {
  // Ten bytes stay below the first 1024-byte step, so no block is drawn.
  const MemoryCompression result = compressInMemory(bytesOf("aaaaabbc d"));
  const Screen& screen = result.console->screen;
  EXPECT_FALSE(result.report->progressShown());
  EXPECT_EQ(result.report->progressRow(), 3);
  EXPECT_EQ(rowText(screen, 1), "Analyzing Input File....");
  EXPECT_EQ(rowText(screen, 2), "Compressing ZEP...");
  // 18 is the length of "Compressing ZEP...".
  expectAttribute(screen, 2, 18, RED_ON_GREY);
  // Each report row ends in 16 blanks that cover what a longer progress row may have left. The
  // widths below include them: 11 + 16 = 27, 10 + 16 = 26 and 26 + 16 = 42.
  const std::string wipe(16, ' ');
  EXPECT_EQ(textOf(screen, 3, 1, 27), "Before: 10 " + wipe);
  EXPECT_EQ(textOf(screen, 4, 1, 26), "After: 27 " + wipe);
  // 27 bytes from 10 is 270 %, and 100 - 270 = -170. The minus sign takes the place of the blank
  // after the colon.
  EXPECT_EQ(textOf(screen, 5, 1, 42), "Overall Compression:-170 %" + wipe);
  expectAttribute(screen, 3, 27, RED_ON_GREY);
  expectAttribute(screen, 4, 26, RED_ON_GREY);
  expectAttribute(screen, 5, 42, RED_ON_GREY);
  // The cursor stays right behind the blanks of the last row, with no line end written.
  EXPECT_EQ(screen.rawRow(), 5);
  EXPECT_EQ(screen.rawColumn(), 43);
}

TEST(CompressorReport, ProgressBlocksComeEvery1024BytesWithTheArchiveSoFar) {
  struct Case {
    std::size_t size;
    // The largest multiple of 1024 not above `size`: 5000 gives 4 * 1024 = 4096, as 5120 is never
    // reached.
    std::int64_t lastBlock;
  };
  for (const Case& c : std::vector<Case>{{1024, 1024}, {1025, 1024}, {5000, 4096}, {20480, 20480}}) {
    SCOPED_TRACE(c.size);
    Bytes input;
    // The pattern has 26 characters, so the index never reaches the literal's terminating zero.
    for (std::size_t i = 0; i < c.size; ++i) input.push_back(static_cast<std::uint8_t>("abracadabra, the quick fox"[i % 26]));
    const MemoryCompression result = compressInMemory(input);
    ASSERT_TRUE(result.report->progressShown());
    EXPECT_EQ(result.report->lastBytesDone(), c.lastBlock);
    // After = the header and every completed byte of the stream so far.
    const ReferenceArchive read = readReferenceArchive(result.archive);
    ASSERT_EQ(read.fault, "");
    std::int64_t bits = read.recordBits;
    // Adds the cost of each input byte up to the last block, on top of the record bits that come
    // first in the sum.
    for (std::int64_t i = 0; i < c.lastBlock; ++i) bits += result.book->codes.codeLength[input[static_cast<std::size_t>(i)]] + 1;
    // The division drops a partly filled byte: 8005 bits count as 1000 bytes, plus 8 for the
    // header.
    EXPECT_EQ(result.report->lastAfter(), 8 + bits / 8);

    // The final report overwrites the block in place, in the block's colour.
    const Screen& screen = result.console->screen;
    // For 5000 bytes the last block left "Before: 4096  81 %  " here, so the blanks must wipe its
    // percentage.
    const std::string before = "Before: " + std::to_string(c.size) + " " + std::string(16, ' ');
    EXPECT_EQ(textOf(screen, 3, 1, static_cast<int>(before.size())), before);
    EXPECT_EQ(rowText(screen, 4), "After: " + std::to_string(result.archive.size()));
    expectAttribute(screen, 3, static_cast<int>(before.size()), DARK_GREY_ON_GREY);
    // Only the 20 cells of "Overall Compression:" are checked, since the width of the figure
    // varies.
    expectAttribute(screen, 5, 20, DARK_GREY_ON_GREY);
  }
}

struct BlockCase {
  std::string name;
  std::int64_t inputLength;
  std::int64_t bytesDone;
  std::int64_t after;
  std::vector<std::string> rows;  // rows 3..5 from column 1, trailing blanks included
};

TEST(CompressorReport, ProgressBlockCells) {
  // Both percentages drop fractions before any subtraction: 1024 of 20000 is 5, and 700 of 1024 is
  // 68, which leaves 32. With 2000 of 1024 it is 195, hence -95.
  const std::vector<BlockCase> cases = {
      {"worked example", 20000, 1024, 700, {"Before: 1024  5 %  ", "After 700    ", "Total Compression: 32 % "}},
      {"archive so far longer than the input so far", 20000, 1024, 2000,
       {"Before: 1024  5 %  ", "After 2000    ", "Total Compression:-95 % "}},
      {"figures past 32-bit products", 2147483391, 2147482624, 2000000000,
       {"Before: 2147482624  99 %  ", "After 2000000000    ", "Total Compression: 7 % "}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Console console{TerminalSettings{}};
    // A foreground other than the block's, so the attribute check below fails unless the block
    // sets its own.
    console.setColor(17, 7);
    console.clearScreen();
    console.writeText("Analyzing Input File...", false);
    ProgressReport report(console, c.inputLength);
    report.showStartLine();
    ASSERT_EQ(report.progressRow(), 3);
    report.showProgressBlock(c.bytesDone, c.after);
    for (int i = 0; i < 3; ++i) {
      const std::string& expected = c.rows[static_cast<std::size_t>(i)];
      // Reads one cell beyond the expected text, which must still be blank, to catch a row written
      // too long.
      EXPECT_EQ(textOf(console.screen, 3 + i, 1, static_cast<int>(expected.size()) + 1), expected + " ");
      expectAttribute(console.screen, 3 + i, static_cast<int>(expected.size()), DARK_GREY_ON_GREY);
    }
  }
}

struct FinalCase {
  std::string name;
  std::int64_t inputLength;
  std::int64_t archiveLength;
  std::string overall;  // row 5, trailing blanks cut
};

TEST(CompressorReport, FinalReportFigures) {
  // The archive's share is truncated, not the gain: 1 of 3 is 33 %, which gives 67 and not 66.
  const std::vector<FinalCase> cases = {
      {"archive longer than the input", 2, 3, "Overall Compression:-50 %"},
      {"no gain", 100, 100, "Overall Compression: 0 %"},
      {"truncated toward zero", 3, 1, "Overall Compression: 67 %"},
      {"archive past the 32-bit range", 2147483391, 2147484000, "Overall Compression: 0 %"},
      {"large input, small archive", 2147483391, 21474835, "Overall Compression: 99 %"},
  };
  for (const FinalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Console console{TerminalSettings{}};
    console.setColor(17, 7);
    console.clearScreen();
    // Nothing is written on row 1 here and no block is shown, yet the report must still stand on
    // rows 3 to 5.
    ProgressReport report(console, c.inputLength);
    report.showStartLine();
    report.showFinalReport(c.archiveLength);
    EXPECT_EQ(rowText(console.screen, 3), "Before: " + std::to_string(c.inputLength));
    EXPECT_EQ(rowText(console.screen, 4), "After: " + std::to_string(c.archiveLength));
    EXPECT_EQ(rowText(console.screen, 5), c.overall);
  }
}

TEST(CompressorReport, RenameCommandFromTheInputName) {
  // Longer than an 80-column row: the command must keep the name whole.
  const std::string longName(130, 'N');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"README.TXT", "ren output.zep README.zep"},
      {"ARCHIVE.TAR.GZ", "ren output.zep ARCHIVE.zep"},
      {".PROFILE", "ren output.zep .zep"},
      {"NODOT", "ren output.zep NODOT.zep"},
      {"TRAILING ", "ren output.zep TRAILING .zep"},
      {"DIR/FILE.TXT", "ren output.zep DIR/FILE.zep"},
      // A "." in a directory part belongs to the directory: only the file's
      // own name is cut at its first ".".
      {"SUB.DIR/FILE.TXT", "ren output.zep SUB.DIR/FILE.zep"},
      {"./A.TXT", "ren output.zep ./A.zep"},
      {"V1.2/A.TXT", "ren output.zep V1.2/A.zep"},
      {"../V1.2/NODOT", "ren output.zep ../V1.2/NODOT.zep"},
      {"/TMP/X.Y/.PROFILE", "ren output.zep /TMP/X.Y/.zep"},
      {"A.B/C.D.E", "ren output.zep A.B/C.zep"},
      {longName + ".TXT", "ren output.zep " + longName + ".zep"},
  };
  for (const auto& [inputName, command] : cases) {
    // The expected commands spell out output.zep, so a change of WORK_FILE_NAME fails here too.
    EXPECT_EQ(renameLine(WORK_FILE_NAME, renamedArchiveName(inputName)), command) << inputName;
  }
}

}  // namespace
}  // namespace zep::test
