// SPDX-License-Identifier: MIT
// zep-down's screens cell by cell: the usage screen's rows, lengths and
// colours, the percentage (exact for every size) after the status text and
// the finish screen over it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decompressor/decompressor_driver.h"
#include "decompressor/restore_screens.h"
#include "decompressor/usage_screen.h"
#include "shared/console/console.h"
#include "tests/support/screen_text.h"

namespace zep {
namespace {

using test::rowText;

// The foreground of every column of a row, as (count, colour) runs up to the
// last column written; the rest of the row must stay as cleared, blank in
// blue on light grey.
using Runs = std::vector<std::pair<int, int>>;

void expectRow(const Screen& screen, int row, const Runs& runs) {
  int column = 1;
  for (const auto& [count, foreground] : runs) {
    for (int i = 0; i < count; ++i, ++column) {
      EXPECT_EQ(screen.cell(row, column).attribute, Attribute::make(foreground, false, 7))
          << "row " << row << " column " << column;
    }
  }
  for (; column <= SCREEN_COLUMNS; ++column) {
    EXPECT_EQ(screen.cell(row, column), (Cell{' ', Attribute::make(1, false, 7)}))
        << "row " << row << " column " << column << " lies past the row's text";
  }
}

int lastNonBlank(const Screen& screen, int row) { return static_cast<int>(rowText(screen, row).size()); }

int firstNonBlank(const Screen& screen, int row) {
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
    if (screen.cell(row, column).character != ' ') return column;
  }
  return 0;
}

TEST(UsageScreen, RowsLengthsAndColours) {
  Console console{TerminalSettings{}};
  // A blank tail paints the usage screen and ends the run normally.
  EXPECT_EQ(runDecompressor(console, "    "), 0);
  const Screen& screen = console.screen;

  EXPECT_EQ(rowText(screen, 1), "");
  EXPECT_EQ(rowText(screen, 2),
            "  \xAE ZeP-Down Requires A Filename With The .ZEP Extension On The Command Line \xAF");
  EXPECT_EQ(rowText(screen, 3), "");
  EXPECT_EQ(rowText(screen, 9), "");
  for (int row = 14; row <= SCREEN_ROWS; ++row) EXPECT_EQ(rowText(screen, row), "") << row;

  expectRow(screen, 1, {});
  expectRow(screen, 2, {{4, 4}, {72, 1}, {2, 4}});
  expectRow(screen, 3, {});
  expectRow(screen, 4, {{46, 8}});
  expectRow(screen, 5, {{46, 8}});
  expectRow(screen, 6, {{42, 8}});
  expectRow(screen, 7, {{lastNonBlank(screen, 7), 15}});
  expectRow(screen, 8, {{39, 15}});
  expectRow(screen, 9, {});
  expectRow(screen, 10, {{77, 14}});
  expectRow(screen, 11, {{59, 14}, {3, 4}, {13, 14}});
  expectRow(screen, 12, {{35, 11}, {43, 14}});
  expectRow(screen, 13, {{57, 14}});

  // The logo: 31 + 15, 33 + 13, 31 + 11, in single-line box characters.
  const std::set<std::uint8_t> boxCharacters = {196, 179, 218, 191, 192, 217, 195, 180, 194, 193, 197, ' '};
  const std::vector<std::pair<int, int>> logo = {{32, 46}, {34, 46}, {32, 42}};
  for (int i = 0; i < 3; ++i) {
    const int row = 4 + i;
    EXPECT_EQ(firstNonBlank(screen, row), logo[static_cast<std::size_t>(i)].first) << row;
    EXPECT_EQ(lastNonBlank(screen, row), logo[static_cast<std::size_t>(i)].second) << row;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      EXPECT_TRUE(boxCharacters.count(screen.cell(row, column).character)) << row << "," << column;
    }
  }

  // The signature: a name of up to 29 characters after 24 blanks, and a
  // three-character year mark after 36.
  EXPECT_EQ(firstNonBlank(screen, 7), 25);
  EXPECT_LE(lastNonBlank(screen, 7), 24 + 29);
  EXPECT_EQ(firstNonBlank(screen, 8), 37);
  EXPECT_EQ(lastNonBlank(screen, 8), 39);

  // The notice rows begin where their blanks end and run to their lengths.
  EXPECT_EQ(firstNonBlank(screen, 10), 4);
  EXPECT_EQ(lastNonBlank(screen, 10), 77);
  EXPECT_EQ(firstNonBlank(screen, 11), 6);
  EXPECT_EQ(screen.cell(11, 59).character, ' ');
  EXPECT_NE(screen.cell(11, 60).character, ' ');
  EXPECT_EQ(lastNonBlank(screen, 11), 75);
  // Two blanks, a name of 31 characters that fills its cells to the last,
  // two blanks.
  EXPECT_EQ(firstNonBlank(screen, 12), 3);
  EXPECT_NE(screen.cell(12, 33).character, ' ');
  EXPECT_EQ(screen.cell(12, 34).character, ' ');
  EXPECT_EQ(screen.cell(12, 35).character, ' ');
  EXPECT_EQ(lastNonBlank(screen, 12), 78);
  EXPECT_EQ(firstNonBlank(screen, 13), 23);
  EXPECT_EQ(lastNonBlank(screen, 13), 57);

  EXPECT_EQ(screen.cursorRow(), 14);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_TRUE(screen.cursorVisible());
}

TEST(RestoreScreens, PercentageIsExactForEverySize) {
  struct Case {
    std::int64_t restored;
    std::int32_t size;
    std::int32_t percent;
  };
  const std::vector<Case> cases = {
      {21474836, 21474836, 100},
      {21474837, 2147483647, 1},
      {1024, 2147483647, 0},
      {2000000000, 2147483647, 93},
      {2147483647, 2147483647, 100},
      {1073741824, 2147483647, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDone(c.restored, c.size), c.percent) << c.restored << "/" << c.size;
}

TEST(RestoreScreens, PercentagesThenTheFinishScreenOverThem) {
  Console console{TerminalSettings{}};
  const StatusPosition position = showDecodingStart(console);
  EXPECT_EQ(position.statusRow, 1);
  EXPECT_EQ(position.statusColumn, 21);
  for (int percent : {25, 50, 75, 100}) showPercentage(console, position, percent);
  EXPECT_EQ(rowText(console.screen, 1), "Decompressing Zep... 100 %");
  expectRow(console.screen, 1, {{26, 1}});

  showFinishScreen(console, position);
  const Screen& screen = console.screen;
  EXPECT_EQ(rowText(screen, 1), "Decompressing Zep... Zep Decompression:");
  EXPECT_EQ(rowText(screen, 2), "FINISHED");
  EXPECT_EQ(rowText(screen, 3), "");
  expectRow(screen, 1, {{20, 1}, {19, 12}});
  expectRow(screen, 2, {{8, 9}});
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.currentForeground(), 8);
  EXPECT_EQ(screen.currentBackground(), 7);
}

// An archive restored in full that lacks its last byte: the notice in red
// on the row after FINISHED, the empty row and the prompt below it.
TEST(RestoreScreens, TheFinishScreenOfAnArchiveThatLacksItsLastByte) {
  Console console{TerminalSettings{}};
  const StatusPosition position = showDecodingStart(console);
  showPercentage(console, position, 100);
  showFinishScreen(console, position, true);
  const Screen& screen = console.screen;
  EXPECT_EQ(rowText(screen, 1), "Decompressing Zep... Zep Decompression:");
  EXPECT_EQ(rowText(screen, 2), "FINISHED");
  EXPECT_EQ(rowText(screen, 3), "The Archive Lacks Its Last Byte");
  EXPECT_EQ(rowText(screen, 4), "");
  expectRow(screen, 1, {{20, 1}, {19, 12}});
  expectRow(screen, 2, {{8, 9}});
  expectRow(screen, 3, {{31, 4}});
  expectRow(screen, 4, {});
  EXPECT_EQ(screen.cursorRow(), 5);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.currentForeground(), 8);
  EXPECT_EQ(screen.currentBackground(), 7);
}

}  // namespace
}  // namespace zep
