// SPDX-License-Identifier: MIT
// The screen model's row rules, fit test, scrolling and numbers.
#include "shared/console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include "tests/support/screen_text.h"

namespace zep {
namespace {

using test::rowText;

// Colour 17 is 16 + 1: the 16 asks for blinking, leaving foreground 1. The x written before the
// clear must be gone too, since every cell of the 25 rows is compared.
TEST(Screen, ClearInBlinkingBlueOnGrey) {
  Screen screen;
  screen.setColor(17, 7);
  screen.writeText("x", false);
  screen.clearScreen();
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      ASSERT_EQ(screen.cell(row, column), (Cell{' ', Attribute::make(1, true, 7)}));
    }
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(Screen, ForegroundOnlyKeepsBackground) {
  Screen screen;
  screen.setColor(4, 7);
  screen.setColor(8);
  screen.writeText("a", false);
  EXPECT_EQ(screen.cell(1, 1).attribute, Attribute::make(8, false, 7));
}

TEST(Screen, RowEndRules) {
  Screen screen;
  screen.writeText(std::string(80, 'a'), true);
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.rawRow(), 2);

  // Exactly 80 characters without a line end leave the raw row at 2, while the reported cursor is
  // already at row 3, column 1.
  screen.writeText(std::string(80, 'b'), false);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.rawRow(), 2) << "nothing written on the next row yet";

  screen.moveCursor(5, 75);
  // Ten characters from column 75 would reach column 84, so the whole text moves to the next row
  // and row 5 stays empty.
  screen.writeText("0123456789", false);
  EXPECT_EQ(rowText(screen, 5), "");
  EXPECT_EQ(rowText(screen, 6), "0123456789");

  screen.moveCursor(8, 1);
  // No row can hold 85 characters, so moving the text down would not help: it is split into 80 and
  // 5.
  screen.writeText(std::string(85, 'c'), false);
  EXPECT_EQ(rowText(screen, 8), std::string(80, 'c'));
  EXPECT_EQ(rowText(screen, 9), "ccccc");

  screen.moveCursor(10, 5);
  screen.writeText("", true);
  EXPECT_EQ(screen.cursorRow(), 11);
}

TEST(Screen, ScrollKeepsRow25) {
  Screen screen;
  screen.moveCursor(25, 1);
  screen.writeText("status", false);
  screen.moveCursor(1, 1);
  screen.writeText("top", true);
  screen.moveCursor(24, 1);
  // The line end on row 24 scrolls rows 1 to 24 only: "bottom" moves to row 23, "top" is lost, and
  // row 25 keeps its text.
  screen.writeText("bottom", true);
  EXPECT_EQ(rowText(screen, 23), "bottom");
  EXPECT_EQ(rowText(screen, 24), "");
  EXPECT_EQ(rowText(screen, 25), "status");
  EXPECT_EQ(rowText(screen, 1), "");
  EXPECT_EQ(screen.cursorRow(), 24);

  screen.moveCursor(24, 1);
  screen.writeText(std::string(80, 'z'), false);
  EXPECT_EQ(screen.cursorRow(), 24) << "past the end on row 24: writing will scroll";
}

TEST(Screen, Numbers) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  // Numbers that are not negative get a blank in the sign's place, and a blank follows each
  // number. The smallest value needs 11 characters and that blank, which fills the buffer of 12
  // exactly.
  for (const Case& c : {Case{1024, " 1024 "}, Case{0, " 0 "}, Case{-5, "-5 "},
                        Case{-2147483647 - 1, "-2147483648 "}, Case{37, " 37 "}}) {
    char buffer[12];
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(formatNumber(c.value, buffer))), c.text);
  }
  Screen screen;
  screen.writeText("Before:", false);
  screen.writeNumber(37);
  EXPECT_EQ(rowText(screen, 1), "Before: 37");
  // Seven characters of "Before:" and four of " 37 " put the cursor in column 12.
  EXPECT_EQ(screen.cursorColumn(), 12);
}

}  // namespace
}  // namespace zep
