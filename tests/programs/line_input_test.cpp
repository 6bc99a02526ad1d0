// SPDX-License-Identifier: MIT
// Typing one line at a real terminal (a tmux pane) and through a pipe: the
// echo in the current colours, the editing keys, "Redo from start", the
// break key and SIGTERM during the read, and long lines.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/tmux_screen.h"

namespace zep::test {
namespace {

// The leading blank counts: the prompt fills columns 1 to 25, so the first typed character lands
// in column 26. The cell positions and letter counts below depend on that length.
const std::string PROMPT = " Enter Original Filename:";

// One step of typing: literal text, or a tmux key name.
struct Keys {
  // Tells the key Enter from the five letters of the word, which tmux has to be sent differently.
  bool named;
  std::string keys;
};
Keys text(std::string keys) { return {false, std::move(keys)}; }
Keys key(std::string name) { return {true, std::move(name)}; }

// Sends the steps in order without waiting for their echo, so the caller waits for the prompt
// before and for the exit after.
void typeAll(TmuxScreen& pane, const std::vector<Keys>& steps) {
  for (const Keys& step : steps) {
    if (step.named) {
      pane.key(step.keys);
    } else {
      pane.type(step.keys);
    }
  }
}

// The probe runs inside dir, so each test declares dir before the pane: locals are destroyed in
// reverse order, and the directory outlives the pane.
TmuxScreen startProbe(const TempDir& dir) {
  TmuxRun run;
  run.directory = dir.path();
  return TmuxScreen(ZEP_CONSOLE_PROBE, run);
}

TEST(LineInput, EditingKeysOnTheTerminal) {
  ZEP_SKIP_WITHOUT_TMUX();
  struct Case {
    const char* name;
    std::vector<Keys> steps;
    std::string echoed;  // row 1 after the prompt, as the terminal shows it
    // The length counts the answer without its outer blanks: 15 characters typed in the first case
    // leave 11.
    std::string report;  // row 2: length and answer
  };
  // In the second case BSpace turns abc into ab, d makes it abd, and C-u clears it all before the
  // name. C-w takes back only the word two and leaves the blank before it, so three gives "one
  // three", 9 characters.
  const Case cases[] = {
      {"blanks around a name", {text("  my file.txt  "), key("Enter")}, "  my file.txt", " 11 [my file.txt]"},
      {"backspace and kill line",
       {text("abc"), key("BSpace"), text("d"), key("C-u"), text("name.txt"), key("Enter")},
       "name.txt",
       " 8 [name.txt]"},
      {"kill word", {text("one two"), key("C-w"), text("three"), key("Enter")}, "one three", " 9 [one three]"},
      {"cursor keys do nothing", {text("x"), key("Left"), key("Up"), text("y"), key("Enter")}, "xy", " 2 [xy]"},
      // Echoed as its code page glyph, answered in UTF-8 (5 bytes), the form
      // of file names; the probe puts those bytes on the screen as they are.
      {"a letter outside ASCII", {text("caf\xc3\xa9"), key("Enter")}, "caf\xc3\xa9",
       " 5 [caf\xe2\x94\x9c\xe2\x8c\x90]"},
      {"an empty line", {key("Enter")}, "", " 0 []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case needs a fresh screen, because the checks below use fixed rows: prompt and echo in
    // row 1, report in row 2.
    TmuxScreen pane = startProbe(dir);
    ASSERT_TRUE(pane.waitForText(PROMPT));
    typeAll(pane, c.steps);
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), 0);
    const TermGrid screen = pane.capture();
    EXPECT_EQ(screen.rowText(1), PROMPT + c.echoed);
    EXPECT_EQ(screen.rowText(2), c.report);
    EXPECT_EQ(pane.scrolledLines(), 0);
  }
}

TEST(LineInput, EchoInTheCurrentColours) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxScreen pane = startProbe(dir);
  ASSERT_TRUE(pane.waitForText(PROMPT));
  pane.type("ab");
  pane.key("BSpace");
  ASSERT_TRUE(pane.waitForText(PROMPT + "a"));
  // Redrawn after each key: the deleted letter is gone before Enter.
  const TermGrid typing = pane.capture();
  EXPECT_EQ(typing.rowText(1), PROMPT + "a");
  EXPECT_EQ(pane.cursorRow(), 1);
  // The cursor is back in column 27, where the b stood: 25 of prompt, one letter, then the next
  // free cell.
  EXPECT_EQ(pane.cursorColumn(), static_cast<int>(PROMPT.size()) + 2);
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForExit());
  const TermGrid screen = pane.replay().grid();
  TermCell typed{"a", 14, 7, false, false};
  EXPECT_EQ(screen.at(1, static_cast<int>(PROMPT.size()) + 1), typed);
  // A deleted letter leaves a written blank with the same attributes as the typed a; the cell
  // after it, which no key reached, keeps different ones.
  TermCell rubbedOut{" ", 14, 7, false, false};
  EXPECT_EQ(screen.at(1, static_cast<int>(PROMPT.size()) + 2), rubbedOut) << "blanked in the current colours";
  TermCell untouched{" ", 1, 7, true, false};
  EXPECT_EQ(screen.at(1, static_cast<int>(PROMPT.size()) + 3), untouched);
  EXPECT_EQ(differences(pane.capture(), screen, {{25, 80}}), "");
}

TEST(LineInput, DeletingBackAcrossTheRowEnd) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxScreen pane = startProbe(dir);
  ASSERT_TRUE(pane.waitForText(PROMPT));
  // 25 columns of prompt and 60 letters: the echo goes on into row 2.
  pane.type(std::string(60, 'w'));
  ASSERT_TRUE(pane.waitForText(std::string(55, 'w') + "\n" + std::string(5, 'w')));
  // Five deletions empty row 2 and two more reach back into row 1, leaving 53 letters. With the E
  // the answer is 54 long and ends in column 79, so the report can take row 2.
  for (int i = 0; i < 7; ++i) pane.key("BSpace");
  pane.type("E");
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForExit());
  const TermGrid screen = pane.capture();
  EXPECT_EQ(screen.rowText(1), PROMPT + std::string(53, 'w') + "E");
  EXPECT_EQ(screen.rowText(2), " 54 [" + std::string(53, 'w') + "E]");
}

TEST(LineInput, RedoFromStartThenAnotherLine) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxScreen pane = startProbe(dir);
  ASSERT_TRUE(pane.waitForText(PROMPT));
  pane.type("two, words");
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForText("Redo from start"));
  // The comma made the unquoted answer fail; inside quotes it belongs to the text, and the quotes
  // are not counted in the 10 characters reported.
  pane.type("\"two, words\"");
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForExit());
  EXPECT_EQ(pane.exitStatus(), 0);
  const TermGrid screen = pane.capture();
  EXPECT_EQ(screen.rowText(1), PROMPT + "two, words");
  EXPECT_EQ(screen.rowText(2), "");
  EXPECT_EQ(screen.rowText(3), "Redo from start");
  EXPECT_EQ(screen.rowText(4), PROMPT + "\"two, words\"");
  EXPECT_EQ(screen.rowText(5), " 10 [two, words]");
}

TEST(LineInput, LongLinesAreTakenUpToTheLimit) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxScreen pane = startProbe(dir);
  ASSERT_TRUE(pane.waitForText(PROMPT));
  pane.type(std::string(5000, 'L'));
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(30)));
  EXPECT_EQ(pane.exitStatus(), 0);
  // Of the 5000 letters 4095 are kept. With the prompt they need 52 rows of 80 columns, so the
  // report is searched for instead of being read from a fixed row.
  EXPECT_NE(pane.plainCapture().find("\n 4095\n"), std::string::npos) << pane.plainCapture();
  EXPECT_EQ(pane.scrolledLines(), 0) << "the model scrolls; the terminal only redraws";
}

TEST(LineInput, BreakKeyDuringTheRead) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxScreen pane = startProbe(dir);
  ASSERT_TRUE(pane.waitForText(PROMPT));
  pane.type("part");
  // Waiting for the echo makes sure the break arrives in the middle of the read, with a known text
  // already in the row.
  ASSERT_TRUE(pane.waitForText(PROMPT + "part"));
  pane.key("C-c");
  ASSERT_TRUE(pane.waitForText("Hit any key to return to system", std::chrono::seconds(5)));
  const TermGrid screen = pane.capture();
  EXPECT_EQ(screen.rowText(1), PROMPT + "part*Break*");
  EXPECT_EQ(screen.rowText(2), "Hit any key to return to system");
  // After the break the probe stays until one more key comes; only then does it end, with 130, the
  // shell's 128 plus SIGINT's 2.
  EXPECT_FALSE(pane.exited());
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(5)));
  EXPECT_EQ(pane.exitStatus(), 130);
}

TEST(LineInput, TerminationSignalDuringTheRead) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  TmuxScreen pane = startProbe(dir);
  ASSERT_TRUE(pane.waitForText(PROMPT));
  pane.type("part");
  ASSERT_TRUE(pane.waitForText(PROMPT + "part"));
  pane.signal(SIGTERM);
  // No key is sent here: unlike the break key, the signal must end the probe without a further
  // keypress. The status 143 is 128 plus SIGTERM's 15.
  ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(5)));
  EXPECT_EQ(pane.exitStatus(), 143);
  EXPECT_EQ(pane.capture().rowText(1), PROMPT + "part");
  EXPECT_TRUE(pane.replay().attributesReset());
}

TEST(LineInput, ThroughAPipe) {
  struct Case {
    std::string input;
    std::string output;
  };
  // Piped input is echoed in the output as well. The comma forces a second line, whose quoted text
  // counts 5. The carriage return before the newline is dropped, giving 8 and not 9, and the line
  // after it has no effect. Input that ends at once counts as an empty answer.
  const Case cases[] = {
      {"  x , y\n\"x , y\"\n", PROMPT + "  x , y\n\nRedo from start\n" + PROMPT + "\"x , y\"\n 5 [x , y]\n"},
      {"name.txt\r\nignored\n", PROMPT + "name.txt\n 8 [name.txt]\n"},
      {"", PROMPT + "\n 0 []\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProgramRun run;
    run.directory = dir.path();
    run.input = c.input;
    const ProgramResult result = runProgram(ZEP_CONSOLE_PROBE, run);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, c.output);
  }
}

}  // namespace
}  // namespace zep::test
