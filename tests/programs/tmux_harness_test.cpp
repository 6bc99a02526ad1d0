// SPDX-License-Identifier: MIT
// The screen-test harness itself: the capture parser, the ANSI replay, and a
// real tmux pane driven by a known byte stream.
#include "tests/support/tmux_screen.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zep::test {
namespace {

// Checks three ways of obtaining a TermGrid against hand-written cells: parsing a tmux capture,
// replaying raw ANSI bytes, and converting a Screen. The last tests run real programs in a tmux
// pane and compare its capture with a replay. Rows and columns count from 1. Expected colours use
// the palette's order, where blue is 1 and red is 4, while ANSI has them the other way round; so
// 31 is expected as 4, and 94 as 8 + 1 = 9.
TermCell cell(const std::string& glyph, int foreground, int background, bool blink = false, bool bold = false) {
  return TermCell{glyph, foreground, background, blink, bold};
}

TEST(CaptureParse, AttributesCarryAcrossLines) {
  // As tmux writes it: attributes change only where they differ from the cell
  // before, across line ends too.
  const std::string captured =
      "\x1b[5m\x1b[34m\x1b[47mHi\x1b[0m\x1b[39m\x1b[49m x\n"
      "\x1b[1m\x1b[31mb\x1b[0m\x1b[94m\x1b[42m\xe2\x95\x94\n"
      "same\n";
  const TermGrid grid = parseCapture(captured, 4, 10);
  EXPECT_EQ(grid.at(1, 1), cell("H", 1, 7, true)) << "34 is the palette's blue";
  EXPECT_EQ(grid.at(1, 2), cell("i", 1, 7, true));
  EXPECT_EQ(grid.at(1, 3), cell(" ", DEFAULT_COLOUR, DEFAULT_COLOUR));
  EXPECT_EQ(grid.at(2, 1), cell("b", 4, DEFAULT_COLOUR, false, true)) << "bold is not turned into 12";
  EXPECT_EQ(grid.at(2, 2), cell("\xe2\x95\x94", 9, 2));
  EXPECT_EQ(grid.at(3, 1), cell("s", 9, 2)) << "attributes carried into the next line";
  // The third line's "same" fills columns 1 to 4, so column 5 is the first cell without a report.
  EXPECT_EQ(grid.at(3, 5), TermCell{}) << "cells not reported are blank";
  EXPECT_EQ(grid.rowText(2), "b\xe2\x95\x94");
  EXPECT_EQ(grid.rowText(4), "");
}

TEST(AnsiReplay, DrawsMovesAndErases) {
  AnsiReplay replay(4, 10);
  // "cd" fills columns 9 and 10 of row 3, so the next glyph must wrap to row 4, column 1.
  replay.feed("\x1b[0;31;47mab\x1b[3;9Hcd\x1b[0;5;92;44");  // split inside a sequence
  replay.feed("m\xe2\x95");                                 // ... and inside a character
  // The first byte completes the split glyph. The erase then fills row 2 with the current
  // background only: 41 gives 4, while the bright green foreground and the blink stay out of the
  // blanks.
  replay.feed("\x97\x1b[2;1H\x1b[41m\x1b[K\x1b[?25l");
  const TermGrid& grid = replay.grid();
  EXPECT_EQ(grid.at(1, 1), cell("a", 4, 7));
  EXPECT_EQ(grid.at(3, 9), cell("c", 4, 7));
  EXPECT_EQ(grid.at(3, 10), cell("d", 4, 7));
  EXPECT_EQ(grid.at(4, 1), cell("\xe2\x95\x97", 10, 1, true)) << "wrap pending after the last column";
  for (int column = 1; column <= 10; ++column) EXPECT_EQ(grid.at(2, column), cell(" ", DEFAULT_COLOUR, 4));
  EXPECT_EQ(replay.cursorRow(), 2);
  EXPECT_EQ(replay.cursorColumn(), 1);
  EXPECT_FALSE(replay.cursorVisible());
  EXPECT_EQ(replay.scrolls(), 0);
  EXPECT_TRUE(replay.unknownSequences().empty());
  EXPECT_FALSE(replay.attributesReset());
  replay.feed("\x1b[0m");
  EXPECT_TRUE(replay.attributesReset());
}

TEST(AnsiReplay, CountsScrollsAndUnknownSequences) {
  AnsiReplay replay(3, 5);
  // Three rows hold "1" to "3"; the third line feed pushes "1" off the top.
  replay.feed("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(replay.scrolls(), 1);
  EXPECT_EQ(replay.grid().rowText(1), "2");
  EXPECT_EQ(replay.grid().rowText(3), "4");
  replay.feed("\x1b[3;5Hx");  // the bottom-right cell: the wrap is only pending
  EXPECT_EQ(replay.scrolls(), 1);
  replay.feed("y");
  EXPECT_EQ(replay.scrolls(), 2);
  // The literal is split before "c" because c is a hex digit and would otherwise extend the \x1b
  // escape. The alternate-screen switch sets its own flag and still counts among the three unknown
  // sequences.
  replay.feed("\x1b[?1049h\x1b[5n\x1b" "c");
  EXPECT_TRUE(replay.alternateScreenUsed());
  EXPECT_EQ(replay.unknownSequences().size(), 3u);
}

TEST(GridFromScreen, GlyphsColoursAndCorner) {
  Screen screen;
  // 17 is 16 + 1: blink plus colour 1, which the cleared cells show.
  screen.setColor(17, 7);
  screen.clearScreen();
  screen.setColor(14, 1);
  // Code page 437 bytes, expected in the grid as UTF-8.
  screen.writeText("\xc9\xaf", false);
  const TermGrid grid = gridFromScreen(screen);
  EXPECT_EQ(grid.at(1, 1), cell("\xe2\x95\x94", 14, 1));
  EXPECT_EQ(grid.at(1, 2), cell("\xc2\xbb", 14, 1));
  EXPECT_EQ(grid.at(25, 80), cell(" ", 1, 7, true));
  // Without colours both become the default, but blink is kept.
  const TermGrid plain = gridFromScreen(screen, false, 10, 90);
  EXPECT_EQ(plain.at(1, 1), cell("\xe2\x95\x94", DEFAULT_COLOUR, DEFAULT_COLOUR));
  EXPECT_EQ(plain.at(10, 80), cell(" ", DEFAULT_COLOUR, DEFAULT_COLOUR, true));
  EXPECT_EQ(plain.at(10, 81), TermCell{}) << "beyond the model: blank";
  EXPECT_NE(differences(grid, gridFromScreen(Screen{})), "");
  EXPECT_EQ(differences(grid, grid), "");
}

TEST(TmuxScreen, CapturesWhatAProgramWroteAndItsStatus) {
  ZEP_SKIP_WITHOUT_TMUX();
  TmuxRun run;
  // The doubled backslashes leave the octal escapes for printf to decode. Z goes in column 79, so
  // the cursor ends at 80 with no wrap pending.
  run.arguments = {"\\033[0;34;47;5mHello\\033[0m\\033[25;79H\\033[91;40mZ"};
  TmuxScreen pane("/usr/bin/printf", run);
  ASSERT_TRUE(pane.waitForExit());
  EXPECT_EQ(pane.exitStatus(), 0);
  const TermGrid grid = pane.capture();
  EXPECT_EQ(grid.rowText(1), "Hello");
  EXPECT_EQ(grid.at(1, 1), cell("H", 1, 7, true));
  EXPECT_EQ(grid.at(25, 79), cell("Z", 12, 0));
  EXPECT_EQ(pane.scrolledLines(), 0) << "the program's end adds no line";
  EXPECT_EQ(pane.cursorRow(), 25);
  EXPECT_EQ(pane.cursorColumn(), 80);
  const AnsiReplay replay = pane.replay();
  EXPECT_EQ(differences(replay.grid(), grid), "");
}

TEST(TmuxScreen, TypedKeysDirectoryEnvironmentAndSignals) {
  ZEP_SKIP_WITHOUT_TMUX();
  // cat echoes through the pane's own line discipline: the keys arrive.
  TmuxRun inRoot;
  inRoot.directory = "/";
  TmuxScreen cat("/bin/cat", inRoot);
  cat.type("abc \xc3\xa9");
  cat.key("Enter");
  // The first copy is the terminal's echo, the second cat's own output, so cat is known to be
  // running before it is signalled.
  ASSERT_TRUE(cat.waitForText("abc \xc3\xa9\n" "abc \xc3\xa9"));
  cat.signal(SIGTERM);
  ASSERT_TRUE(cat.waitForExit());
  // The shell convention for death by signal: 128 + 15 = 143.
  EXPECT_EQ(cat.exitStatus(), 128 + SIGTERM);

  TmuxRun withVariable;
  withVariable.environment = {"ZEP_PROBE=seen"};
  TmuxScreen env("/usr/bin/env", withVariable);
  ASSERT_TRUE(env.waitForExit());
  EXPECT_NE(env.plainCapture().find("ZEP_PROBE=seen"), std::string::npos);

  inRoot.arguments = {"no-such-entry"};
  TmuxScreen failing("/bin/ls", inRoot);
  ASSERT_TRUE(failing.waitForExit());
  // GNU ls exits with 2 when a name given on its command line can't be accessed.
  EXPECT_EQ(failing.exitStatus(), 2);
}

}  // namespace
}  // namespace zep::test
