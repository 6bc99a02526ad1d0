// SPDX-License-Identifier: MIT
// zep-down's screens in a real terminal, cell for cell with colours: the
// usage screen's fixed cells, the percentage after the status text and the
// finish screen over it, and the closing prompt typed at and edited, with the
// rename's outcome in the directory.
//
// The expected cells are put together here from the screen rules (rows,
// columns, lengths, colours); the archives come from zep-up itself, as a user
// would make them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shared/console/cp437.h"
#include "tests/support/inputs.h"
#include "tests/support/screen_grid.h"
#include "tests/support/test_files.h"
#include "tests/support/tmux_screen.h"

namespace zep::test {
namespace {

const std::string PROMPT = " Enter Original Filename:";

// ---------------------------------------------------------------------------
// The usage screen: some cells are fixed to the character, others only in
// their colour and in the kind of character they hold.

std::set<std::string> glyphsOf(const std::vector<int>& codes) {
  std::set<std::string> glyphs;
  for (int code : codes) glyphs.insert(std::string(cp437Glyph(static_cast<std::uint8_t>(code))));
  return glyphs;
}

// Strokes, corners and tees of the single-line box characters, and the blank
// between the letters.
const std::set<std::string> LOGO_GLYPHS = glyphsOf({' ', 179, 180, 191, 192, 193, 194, 195, 196, 197, 217, 218});

// Any character of the code page that is not a control character.
const std::set<std::string> TEXT_GLYPHS = [] {
  std::vector<int> codes;
  for (int code = 32; code <= 254; ++code) codes.push_back(code);
  return glyphsOf(codes);
}();

struct FreeSpan {
  int row;
  int column;
  int count;
  int colour;
  const std::set<std::string>* glyphs;
  bool firstNotBlank;  // the span is where a row's text begins
};

// Checks the free cells' glyphs against their kind and copies them into the
// expectation, so that the whole screen can then be compared cell for cell.
void takeFreeGlyphs(TermGrid& expected, const TermGrid& shown, const std::vector<FreeSpan>& spans) {
  for (const FreeSpan& span : spans) {
    for (int i = 0; i < span.count; ++i) {
      const int column = span.column + i;
      const std::string& glyph = shown.at(span.row, column).glyph;
      EXPECT_TRUE(span.glyphs->count(glyph)) << "row " << span.row << " column " << column << ": '" << glyph << "'";
      if (i == 0 && span.firstNotBlank) {
        EXPECT_NE(glyph, " ") << "row " << span.row << " column " << column;
      }
      expected.at(span.row, column) = cellOf(glyph, span.colour);
    }
  }
}

// The foreground of row 7 tells how long the signature's name is.
int signatureNameLength(const TermGrid& shown) {
  int length = 0;
  while (24 + length < 80 && shown.at(7, 25 + length).foreground == WHITE) ++length;
  return length;
}

TermGrid expectedUsageScreen(const TermGrid& shown) {
  TermGrid grid = clearedScreen(Blink::Off);
  std::vector<FreeSpan> spans;
  // Row 2: the message between guillemets, 78 columns.
  put(grid, 2, 1, "  \xAE ", RED);
  put(grid, 2, 5, "ZeP-Down Requires A Filename With The .ZEP Extension On The Command Line", BLUE);
  put(grid, 2, 77, " \xAF", RED);
  // Rows 4-6: the logo after 31, 33 and 31 blanks.
  put(grid, 4, 1, std::string(31, ' '), DARK_GREY);
  spans.push_back({4, 32, 15, DARK_GREY, &LOGO_GLYPHS, true});
  put(grid, 5, 1, std::string(33, ' '), DARK_GREY);
  spans.push_back({5, 34, 13, DARK_GREY, &LOGO_GLYPHS, true});
  put(grid, 6, 1, std::string(31, ' '), DARK_GREY);
  spans.push_back({6, 32, 11, DARK_GREY, &LOGO_GLYPHS, true});
  // Rows 7-8: the signature, a name of up to 29 characters and a year mark.
  const int nameLength = signatureNameLength(shown);
  EXPECT_GE(nameLength, 1);
  EXPECT_LE(nameLength, 29);
  put(grid, 7, 1, std::string(24, ' '), WHITE);
  spans.push_back({7, 25, nameLength, WHITE, &TEXT_GLYPHS, true});
  put(grid, 8, 1, std::string(36, ' '), WHITE);
  spans.push_back({8, 37, 3, WHITE, &TEXT_GLYPHS, true});
  // Rows 10-13: the notice.
  put(grid, 10, 1, std::string(3, ' '), YELLOW);
  spans.push_back({10, 4, 74, YELLOW, &TEXT_GLYPHS, true});
  put(grid, 11, 1, std::string(5, ' '), YELLOW);
  spans.push_back({11, 6, 53, YELLOW, &TEXT_GLYPHS, true});
  put(grid, 11, 59, " ", YELLOW);
  spans.push_back({11, 60, 3, RED, &TEXT_GLYPHS, false});
  spans.push_back({11, 63, 13, YELLOW, &TEXT_GLYPHS, false});
  put(grid, 12, 1, "  ", LIGHT_CYAN);
  spans.push_back({12, 3, 31, LIGHT_CYAN, &TEXT_GLYPHS, true});
  put(grid, 12, 34, "  ", LIGHT_CYAN);
  spans.push_back({12, 36, 43, YELLOW, &TEXT_GLYPHS, false});
  put(grid, 13, 1, std::string(22, ' '), YELLOW);
  spans.push_back({13, 23, 35, YELLOW, &TEXT_GLYPHS, true});
  takeFreeGlyphs(grid, shown, spans);
  return grid;
}

TEST(DecompressorTerminalScreens, UsageScreenFixedCells) {
  ZEP_SKIP_WITHOUT_TMUX();
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"  "}}) {
    SCOPED_TRACE(arguments.size());
    TempDir dir;
    TmuxRun run;
    run.arguments = arguments;
    run.directory = dir.path();
    TmuxScreen pane(ZEP_DOWN, run);
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), 0);
    const TermGrid shown = pane.capture();
    const TermGrid expected = expectedUsageScreen(shown);
    EXPECT_EQ(differences(shown, expected), "");
    EXPECT_EQ(differences(pane.replay().grid(), expected), "");
    EXPECT_EQ(pane.cursorRow(), 14);
    EXPECT_EQ(pane.cursorColumn(), 1);
    EXPECT_EQ(pane.scrolledLines(), 0);
    EXPECT_TRUE(pane.replay().unknownSequences().empty());
    EXPECT_TRUE(dir.entries().empty()) << "no file created";
  }
}

// ---------------------------------------------------------------------------
// Restoring: archives made by zep-up, the finish screen and the prompt.

// README.TXT compressed by zep-up, its archive named README.ZEP, and the
// original gone, as a user would pass the archive on.
void makeReadmeArchive(const TempDir& dir, const Bytes& input) {
  writeFile(dir.file("README.TXT"), input);
  ProgramRun up;
  up.arguments = {"README.TXT"};
  up.directory = dir.path();
  const ProgramResult packed = runProgram(ZEP_UP, up);
  ASSERT_EQ(packed.exitStatus, 0) << packed.output;
  ASSERT_TRUE(fileExists(dir.file("README.zep"))) << packed.output;
  std::filesystem::rename(dir.file("README.zep"), dir.file("README.ZEP"));
  std::filesystem::remove(dir.file("README.TXT"));
}

// The finish screen with the prompt on row 4; further rows are added by the
// caller.
TermGrid finishScreen() {
  TermGrid grid = clearedScreen(Blink::Off);
  put(grid, 1, 1, "Decompressing Zep...", BLUE);
  put(grid, 1, 21, " Zep Decompression:", LIGHT_RED);
  put(grid, 2, 1, "FINISHED", LIGHT_BLUE);
  put(grid, 4, 1, PROMPT, DARK_GREY);
  return grid;
}

// What row 1 holds from column 21 on in one frame: nothing yet, a percentage,
// or the finish text.
struct StatusCells {
  enum class Kind { Blank, Percentage, Finish, Other } kind = Kind::Other;
  int percent = -1;
};

StatusCells statusCells(const TermGrid& grid) {
  const std::string row = grid.rowText(1);
  const std::string status = "Decompressing Zep...";
  StatusCells cells;
  if (row.rfind(status, 0) != 0) return cells;
  const std::string rest = row.substr(status.size());
  if (rest.empty()) {
    cells.kind = StatusCells::Kind::Blank;
  } else if (rest == " Zep Decompression:") {
    cells.kind = StatusCells::Kind::Finish;
  } else if (rest.size() >= 4 && rest.front() == ' ' && rest.substr(rest.size() - 2) == " %" &&
             rest.find_first_not_of("0123456789", 1) == rest.size() - 2) {
    cells.kind = StatusCells::Kind::Percentage;
    cells.percent = std::stoi(rest.substr(1, rest.size() - 3));
    // The percentage is written in the decoding colour, 1 on 7.
    for (int column = 21; column < 21 + static_cast<int>(rest.size()); ++column) {
      EXPECT_EQ(grid.at(1, column), cellOf(grid.at(1, column).glyph, BLUE)) << "column " << column;
    }
  }
  return cells;
}

// Row 1 after each frame of the recording (each frame starts by hiding the
// cursor).
std::vector<StatusCells> statusFrames(const std::string& recorded) {
  const std::string frameStart = "\x1b[?25l";
  AnsiReplay replay;
  std::vector<StatusCells> frames;
  for (std::size_t at = 0; at < recorded.size();) {
    std::size_t next = recorded.find(frameStart, at + 1);
    if (next == std::string::npos) next = recorded.size();
    replay.feed(recorded.substr(at, next - at));
    frames.push_back(statusCells(replay.grid()));
    at = next;
  }
  return frames;
}

bool percentageShown(const std::vector<StatusCells>& frames) {
  for (const StatusCells& frame : frames) {
    EXPECT_NE(frame.kind, StatusCells::Kind::Other);
    if (frame.kind == StatusCells::Kind::Percentage) return true;
  }
  return false;
}

struct Keys {
  bool named;  // a tmux key name, or literal text
  std::string keys;
};
Keys text(std::string keys) { return {false, std::move(keys)}; }
Keys key(std::string name) { return {true, std::move(name)}; }

struct PromptCase {
  const char* name;
  // Each step waits for its text on the screen, then types its keys.
  std::vector<std::pair<std::string, std::vector<Keys>>> steps;
  std::vector<std::pair<int, std::string>> rows;  // rows from 4 on: (row, text in colour 8)
  std::vector<std::pair<int, int>> rubbedOut;     // (row, column) blanked by editing, in colour 8
  int cursorRow;
  std::string restoredName;  // the one entry the directory holds afterwards
  int exitStatus = 0;
};

std::vector<PromptCase> promptCases() {
  return {
      {"the README example",
       {{PROMPT, {text("README.TXT"), key("Enter")}}},
       {{4, PROMPT + "README.TXT"}},
       {},
       5,
       "README.TXT"},
      {"a quoted name keeps its comma",
       {{PROMPT, {text("  \"A,B.TXT\"  "), key("Enter")}}},
       {{4, PROMPT + "  \"A,B.TXT\"  "}},
       {},
       5,
       "A,B.TXT"},
      {"a comma answer is asked again",
       {{PROMPT, {text("X,Y"), key("Enter")}}, {"Redo from start\n" + PROMPT, {text("GOOD.TXT"), key("Enter")}}},
       {{4, PROMPT + "X,Y"}, {6, "Redo from start"}, {7, PROMPT + "GOOD.TXT"}},
       {},
       8,
       "GOOD.TXT"},
      {"Backspace and Ctrl+U",
       {{PROMPT, {text("WRONG-NAME.BIN"), key("C-u"), text("NEW.TXX"), key("BSpace"), text("T"), key("Enter")}}},
       {{4, PROMPT + "NEW.TXT"}},
       // The 14 letters first typed reached column 39; the 7 kept end at 32.
       {{4, 33}, {4, 34}, {4, 35}, {4, 36}, {4, 37}, {4, 38}, {4, 39}},
       5,
       "NEW.TXT"},
      {"an empty answer keeps the archive's name",
       {{PROMPT, {key("Enter")}}},
       {{4, PROMPT}},
       {},
       5,
       "README.ZEP"},
      // The refusal stays on the screen below the answer; no key is waited for.
      {"a refused rename fails the run",
       {{PROMPT, {text("TWO NAMES.TXT"), key("Enter")}}},
       {{4, PROMPT + "TWO NAMES.TXT"}, {5, "Rename needs exactly two file names"}},
       {},
       6,
       "README.ZEP",
       1},
  };
}

TEST(DecompressorTerminalScreens, FinishScreenAndTheTypedAnswer) {
  ZEP_SKIP_WITHOUT_TMUX();
  const Bytes input = test::text(900, 1);
  for (const PromptCase& c : promptCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeReadmeArchive(dir, input);
    TmuxRun run;
    run.arguments = {"README.ZEP"};
    run.directory = dir.path();
    TmuxScreen pane(ZEP_DOWN, run);
    for (const auto& [awaited, keys] : c.steps) {
      ASSERT_TRUE(pane.waitForText(awaited)) << pane.plainCapture();
      for (const Keys& k : keys) k.named ? pane.key(k.keys) : pane.type(k.keys);
    }
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), c.exitStatus);

    TermGrid expected = finishScreen();
    for (const auto& [row, rowText] : c.rows) put(expected, row, 1, rowText, DARK_GREY);
    for (const auto& [row, column] : c.rubbedOut) expected.at(row, column) = cellOf(" ", DARK_GREY);
    EXPECT_EQ(differences(pane.capture(), expected), "");
    EXPECT_EQ(differences(pane.replay().grid(), expected), "");
    EXPECT_EQ(pane.cursorRow(), c.cursorRow);
    EXPECT_EQ(pane.cursorColumn(), 1);
    EXPECT_EQ(pane.scrolledLines(), 0);
    EXPECT_TRUE(pane.replay().attributesReset());
    // Under 1024 bytes the finish text follows the status text directly.
    EXPECT_FALSE(percentageShown(statusFrames(pane.recordedOutput())));

    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.restoredName});
    if (fileExists(dir.file(c.restoredName))) {
      EXPECT_EQ(readFile(dir.file(c.restoredName)), input);
    }
  }
}

// ---------------------------------------------------------------------------
// The percentage: every 1024 bytes (bytes x 100) \ size after the status text,
// drawn over the one before; the finish text covers the last one.

TEST(DecompressorTerminalScreens, PercentageBeforeTheFinishText) {
  ZEP_SKIP_WITHOUT_TMUX();
  struct Case {
    std::size_t size;
    int lastPercent;  // (floor(size / 1024) x 1024 x 100) \ size
  };
  for (const Case& c : {Case{4096, 100}, Case{12345, 99}}) {
    SCOPED_TRACE(c.size);
    const Bytes input = test::text(c.size, 2);
    TempDir dir;
    makeReadmeArchive(dir, input);
    TmuxRun run;
    run.arguments = {"README.ZEP"};
    run.directory = dir.path();
    TmuxScreen pane(ZEP_DOWN, run);
    ASSERT_TRUE(pane.waitForText(PROMPT));
    pane.type("BIG.DAT");
    pane.key("Enter");
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), 0);

    // The percentages the rule gives, after each 1024 bytes.
    std::set<int> allowed;
    for (std::int64_t done = 1024; done <= static_cast<std::int64_t>(c.size); done += 1024) {
      allowed.insert(static_cast<int>(done * 100 / static_cast<std::int64_t>(c.size)));
    }
    EXPECT_EQ(*allowed.rbegin(), c.lastPercent);

    // Frame by frame, row 1 goes from the status text through rising
    // percentages to the finish text.
    int lastPercent = -1;
    bool finished = false;
    int percentBeforeFinish = -1;
    for (const StatusCells& frame : statusFrames(pane.recordedOutput())) {
      EXPECT_NE(frame.kind, StatusCells::Kind::Other);
      if (frame.kind == StatusCells::Kind::Percentage) {
        EXPECT_FALSE(finished) << "no percentage after the finish text";
        EXPECT_TRUE(allowed.count(frame.percent)) << frame.percent;
        EXPECT_GE(frame.percent, lastPercent);
        lastPercent = frame.percent;
      }
      if (frame.kind == StatusCells::Kind::Finish && !finished) {
        finished = true;
        percentBeforeFinish = lastPercent;
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(percentBeforeFinish, c.lastPercent) << "the last percentage reached the terminal";

    TermGrid expected = finishScreen();
    put(expected, 4, 1, PROMPT + "BIG.DAT", DARK_GREY);
    EXPECT_EQ(differences(pane.capture(), expected), "");
    EXPECT_EQ(differences(pane.replay().grid(), expected), "");
    EXPECT_EQ(pane.cursorRow(), 5);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"BIG.DAT"});
    if (fileExists(dir.file("BIG.DAT"))) {
      EXPECT_EQ(readFile(dir.file("BIG.DAT")), input);
    }
  }
}

}  // namespace
}  // namespace zep::test
