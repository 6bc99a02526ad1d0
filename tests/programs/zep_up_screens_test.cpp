// SPDX-License-Identifier: MIT
// zep-up's own screens, end to end: in an 80 x 25 tmux pane cell for cell
// with colours and blink, and as plain text through a pipe; exit statuses;
// the break key and SIGTERM during a long count.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/console/cp437.h"
#include "tests/support/screen_grid.h"
#include "tests/support/test_files.h"
#include "tests/support/tmux_screen.h"

namespace zep::test {
namespace {

const std::string BOX_LINE(78, '\xC4');

TermGrid usageScreen() {
  TermGrid grid = clearedScreen(Blink::On);
  put(grid, 7, 1, std::string(31, ' ') + "ZeP ", DARK_GREY);
  put(grid, 7, 36, "Version 2.o", BLUE);
  put(grid, 8, 1, std::string(27, ' ') + "File Compression Utility", LIGHT_BLUE);
  put(grid, 12, 1, "\xD6" + BOX_LINE + "\xB7", DARK_GREY);
  put(grid, 13, 1, "\xBA Command Line Structure:" + std::string(54, ' ') + "\xBA", DARK_GREY);
  // A std::string on the left: GCC 12 at -O3 reads "literal" + temporary as
  // an overlapping copy and gives a false -Wrestrict.
  put(grid, 14, 1, std::string(1, '\xBA') + std::string(26, ' ') + "C:\\> ZEP-UP <File2Zep>" + std::string(30, ' ') + "\xBA",
      DARK_GREY);
  put(grid, 15, 1, "\xD3" + BOX_LINE + "\xBD", DARK_GREY);
  return grid;
}

TermGrid notFoundScreen() {
  TermGrid grid = clearedScreen(Blink::On);
  put(grid, 1, 1, "Analyzing Input File...", BLUE, Blink::On);
  put(grid, 2, 1, "README.TXT File Not Found", BLUE, Blink::On);
  return grid;
}

std::string utf8(const std::string& cp437) {
  std::string text;
  for (char c : cp437) text += cp437Glyph(static_cast<std::uint8_t>(c));
  return text;
}

const std::string USAGE_TEXT = std::string(6, '\n') + std::string(31, ' ') + "ZeP Version 2.o\n" + std::string(27, ' ') +
                               "File Compression Utility\n" + std::string(3, '\n') + utf8("\xD6" + BOX_LINE + "\xB7") +
                               "\n" + utf8("\xBA Command Line Structure:" + std::string(54, ' ') + "\xBA") + "\n" +
                               utf8("\xBA" + std::string(26, ' ') + "C:\\> ZEP-UP <File2Zep>" + std::string(30, ' ') +
                                    "\xBA") +
                               "\n" + utf8("\xD3" + BOX_LINE + "\xBD") + "\n";

TermGrid asDrawn(TermGrid grid) { return grid; }

TermGrid withoutColour(TermGrid grid) {
  for (int row = 1; row <= grid.rows(); ++row) {
    for (int column = 1; column <= grid.columns(); ++column) {
      grid.at(row, column).foreground = DEFAULT_COLOUR;
      grid.at(row, column).background = DEFAULT_COLOUR;
    }
  }
  return grid;
}

struct ScreenCase {
  const char* name;
  std::vector<std::string> arguments;
  TermGrid screen;
  int cursorRow;
  int status;
  std::string plainText;
};

std::vector<ScreenCase> screenCases() {
  return {
      {"no argument", {}, usageScreen(), 16, 0, USAGE_TEXT},
      {"blanks only", {"   ", ""}, usageScreen(), 16, 0, USAGE_TEXT},
      {"missing file", {"readme.txt"}, notFoundScreen(), 3, 1,
       "Analyzing Input File...\nREADME.TXT File Not Found\n"},
  };
}

void expectNoScrollAndCleanEnd(const TmuxScreen& pane, int cursorRow) {
  EXPECT_EQ(pane.scrolledLines(), 0) << "the terminal never scrolled";
  EXPECT_EQ(pane.cursorRow(), cursorRow);
  EXPECT_EQ(pane.cursorColumn(), 1);
  const AnsiReplay replay = pane.replay();
  EXPECT_TRUE(replay.attributesReset()) << "attributes reset at exit";
  EXPECT_TRUE(replay.cursorVisible());
  EXPECT_FALSE(replay.alternateScreenUsed());
  EXPECT_EQ(replay.scrolls(), 0);
  EXPECT_TRUE(replay.unknownSequences().empty()) << replay.unknownSequences().front();
}

// The same screens with colours and under NO_COLOR, which takes the colours
// away and keeps every glyph, position and the blink.
struct ColourMode {
  const char* name;
  std::vector<std::string> environment;
  TermGrid (*expected)(TermGrid);
};

void PrintTo(const ColourMode& mode, std::ostream* out) { *out << mode.name; }

class CompressorScreensOnTheTerminal : public ::testing::TestWithParam<ColourMode> {};

TEST_P(CompressorScreensOnTheTerminal, CellForCell) {
  ZEP_SKIP_WITHOUT_TMUX();
  const ColourMode& mode = GetParam();
  for (const ScreenCase& c : screenCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TmuxRun run;
    run.arguments = c.arguments;
    run.directory = dir.path();
    run.environment = mode.environment;
    // tmux now and then takes in no byte at all of a program that draws and
    // ends at once (seen once in about 200 runs on a loaded machine: pane and
    // recording empty, the exit status right); such a run is made once more.
    std::unique_ptr<TmuxScreen> started;
    for (int attempt = 0; attempt < 2; ++attempt) {
      started = std::make_unique<TmuxScreen>(ZEP_UP, run);
      ASSERT_TRUE(started->waitForExit());
      if (!started->recordedOutput().empty()) break;
    }
    TmuxScreen& pane = *started;
    EXPECT_EQ(pane.exitStatus(), c.status);
    // What the terminal holds, and every cell's background from the bytes.
    const TermGrid expected = mode.expected(c.screen);
    EXPECT_EQ(differences(pane.capture(), expected), "");
    EXPECT_EQ(differences(pane.replay().grid(), expected), "");
    expectNoScrollAndCleanEnd(pane, c.cursorRow);
    EXPECT_TRUE(dir.entries().empty()) << "no file created";
  }
}

INSTANTIATE_TEST_SUITE_P(ColourModes, CompressorScreensOnTheTerminal,
                         ::testing::Values(ColourMode{"Colours", {}, asDrawn},
                                           ColourMode{"NoColour", {"NO_COLOR=1"}, withoutColour}),
                         [](const ::testing::TestParamInfo<ColourMode>& row) { return std::string(row.param.name); });

TEST(CompressorScreens, PlainTextThroughAPipeAndOnADumbTerminal) {
  ZEP_SKIP_WITHOUT_TMUX();
  for (const ScreenCase& c : screenCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir.path();
    const ProgramResult piped = runProgram(ZEP_UP, run);
    EXPECT_EQ(piped.exitStatus, c.status);
    EXPECT_EQ(piped.output, c.plainText);
    EXPECT_TRUE(dir.entries().empty());

    TmuxRun dumb;
    dumb.arguments = c.arguments;
    dumb.directory = dir.path();
    dumb.environment = {"TERM=dumb"};
    TmuxScreen pane(ZEP_UP, dumb);
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), c.status);
    const std::string written = pane.recordedOutput();
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "no escape sequence on a dumb terminal";
    std::string expectedOnTerminal;  // the terminal turns each line end into CR LF
    for (char ch : c.plainText) expectedOnTerminal += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(written, expectedOnTerminal);
  }
}

TEST(CompressorScreens, LargerTerminalShowsTheScreenTopLeft) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxRun run;
  run.arguments = {"readme.txt"};
  run.directory = dir.path();
  run.rows = 30;
  run.columns = 100;
  TmuxScreen pane(ZEP_UP, run);
  ASSERT_TRUE(pane.waitForExit());
  const TermGrid expected = notFoundScreen();
  const TermGrid shown = pane.replay().grid();
  for (int row = 1; row <= 30; ++row) {
    for (int column = 1; column <= 100; ++column) {
      const TermCell want = row <= 25 && column <= 80 ? expected.at(row, column) : TermCell{};
      ASSERT_EQ(shown.at(row, column), want) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(pane.scrolledLines(), 0);
}

TEST(CompressorScreens, SmallerTerminalShowsWhatFits) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxRun run;
  run.directory = dir.path();
  run.rows = 14;
  run.columns = 60;
  TmuxScreen pane(ZEP_UP, run);
  ASSERT_TRUE(pane.waitForExit());
  EXPECT_EQ(pane.exitStatus(), 0);
  const TermGrid expected = usageScreen();
  const TermGrid shown = pane.capture();
  for (int row = 1; row <= 14; ++row) {
    for (int column = 1; column <= 60; ++column) {
      ASSERT_EQ(shown.at(row, column), expected.at(row, column)) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(pane.scrolledLines(), 0);
  EXPECT_EQ(pane.cursorRow(), 14) << "the cursor as near the model's as the terminal allows";
}

// A file of a few gigabytes that takes no disk space: counting it takes
// seconds, so a signal arrives while the count is running.
std::string largeSparseFile(const TempDir& dir) {
  const std::string path = dir.file("large.bin");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, off_t{2000} * 1024 * 1024) != 0) throw std::runtime_error("cannot make the file");
  ::close(fd);
  return path;
}

TEST(CompressorScreens, BreakKeyDuringTheCount) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  largeSparseFile(dir);
  TmuxRun run;
  run.arguments = {"large.bin"};
  run.directory = dir.path();
  TmuxScreen pane(ZEP_UP, run);
  // The dots of the count soon scroll the first row away.
  ASSERT_TRUE(pane.waitForText(std::string(80, '.')));
  const auto pressed = std::chrono::steady_clock::now();
  pane.key("C-c");
  ASSERT_TRUE(pane.waitForText("*Break*", std::chrono::seconds(5))) << pane.plainCapture();
  const auto shown = std::chrono::steady_clock::now() - pressed;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(shown).count();
  EXPECT_LT(milliseconds, 1000);
  RecordProperty("break_ms", static_cast<int>(milliseconds));
  // Standard input and output are the terminal: the run waits for a key.
  ASSERT_TRUE(pane.waitForText("Hit any key to return to system")) << pane.plainCapture();
  EXPECT_FALSE(pane.exited());
  pane.type("x");
  ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(5)));
  EXPECT_EQ(pane.exitStatus(), 130);

  // "*Break*" follows the dots at the cursor; the key prompt is on the next row.
  const TermGrid screen = pane.capture();
  int breakRow = 0;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = screen.rowText(row);
    if (text.find("*Break*") != std::string::npos) {
      breakRow = row;
      EXPECT_EQ(text.find_first_not_of('.'), text.find("*Break*")) << text;
    }
  }
  ASSERT_GT(breakRow, 0);
  ASSERT_LT(breakRow, 25);
  EXPECT_EQ(screen.rowText(breakRow + 1), "Hit any key to return to system");
  // The terminal itself echoes nothing of the keys ("^C", the "x") into it.
  for (int row = 1; row <= 25; ++row) {
    if (row == breakRow || row == breakRow + 1) continue;
    std::string text = screen.rowText(row);
    // A quick break may come before the first row scrolled away.
    const std::string start = "Analyzing Input File...";
    if (row == 1 && text.rfind(start, 0) == 0) text.erase(0, start.size());
    EXPECT_EQ(text.find_first_not_of('.'), std::string::npos) << "row " << row << ": " << screen.rowText(row);
  }
  EXPECT_EQ(pane.scrolledLines(), 0);
  const AnsiReplay replay = pane.replay();
  EXPECT_TRUE(replay.attributesReset());
  EXPECT_EQ(replay.scrolls(), 0);
}

TEST(CompressorScreens, TerminationSignalDuringTheCount) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  largeSparseFile(dir);
  TmuxRun run;
  run.arguments = {"large.bin"};
  run.directory = dir.path();
  TmuxScreen pane(ZEP_UP, run);
  // The dots of the count soon scroll the first row away. A fast machine
  // counts the whole file in about a second: from here on the run is held
  // (SIGSTOP) but for slices of counting, so that it is still counting when
  // the frames have been counted and the signal comes.
  ASSERT_TRUE(pane.waitForText(std::string(80, '.')));
  pane.signal(SIGSTOP);
  // The recording trails the pane: what was drawn before the hold is in it
  // before the frames of the slices are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t before = pane.recordedOutput().size();
  constexpr int SLICES = 5;
  constexpr auto SLICE = std::chrono::milliseconds(30);
  std::chrono::duration<double> ran{0};
  for (int slice = 0; slice < SLICES; ++slice) {
    const auto resumed = std::chrono::steady_clock::now();
    pane.signal(SIGCONT);
    std::this_thread::sleep_for(SLICE);
    pane.signal(SIGSTOP);
    ran += std::chrono::steady_clock::now() - resumed;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A sixth of a second of counting: the screen keeps moving, at a bounded
  // frame rate (a resumed run may draw at once, and a slice that the hold
  // reaches late may draw once more: two frames more a slice). A run that
  // drew at every step of the count would draw hundreds.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string written = pane.recordedOutput().substr(before);
  const double seconds = ran.count();
  int frames = 0;  // every frame hides the cursor while its cells change
  for (std::size_t at = written.find("\x1b[?25l"); at != std::string::npos; at = written.find("\x1b[?25l", at + 1)) {
    ++frames;
  }
  EXPECT_GE(frames, 3);
  EXPECT_LE(frames, 35 * seconds + 2 * SLICES + 2) << frames << " frames in " << seconds << " s";
  RecordProperty("frames_per_second", static_cast<int>(frames / seconds));
  ASSERT_FALSE(pane.exited()) << "the count must still be running";
  // The signal waits while the run is held, and is taken as it goes on.
  pane.signal(SIGTERM);
  const auto sent = std::chrono::steady_clock::now();
  pane.signal(SIGCONT);
  ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(5)));
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(pane.exitStatus(), 143);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_LT(milliseconds, 1000);
  RecordProperty("terminate_ms", static_cast<int>(milliseconds));
  EXPECT_EQ(pane.plainCapture().find("*Break*"), std::string::npos) << "termination writes no text";
  EXPECT_TRUE(pane.replay().attributesReset());
}

}  // namespace
}  // namespace zep::test
