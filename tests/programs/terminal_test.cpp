// SPDX-License-Identifier: MIT
// The terminal layer: ANSI frames replayed cell for cell, the plain text
// form, the glyph table, the line editor's keys, and raw-mode input on a
// pseudo-terminal.
#include "shared/console/terminal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "shared/signals/stop_signals.h"
#include "shared/console/console.h"
#include "shared/console/cp437.h"
#include "shared/stop/run_stop.h"
#include "shared/console/line_editor.h"
#include "tests/support/tmux_screen.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/screen_text.h"
#include "tests/support/stop_message.h"

namespace zep {
namespace {

using test::AnsiReplay;
using test::PseudoTerminal;
using test::differences;
using test::gridFromScreen;

// A screen like the programs paint: the clear in blinking blue on grey, a
// box, texts in several colours, and a few unusual bytes.
Screen paintedScreen() {
  Screen screen;
  screen.showCursor();
  screen.setColor(17, 7);
  screen.clearScreen();
  screen.setColor(8);
  // One corner, 78 line characters and the other corner make exactly 80, so the box's top fills
  // the row from edge to edge.
  screen.writeText("\xD6" + std::string(78, '\xC4') + "\xB7", true);
  // The literal is broken after \xAE because a hex escape takes every hex digit that follows, and
  // the c of "choice" is one.
  screen.writeText("\xBA \xAE" "choice\xAF" + std::string(70, ' ') + "\xBA", true);
  screen.setColor(14, 1);
  screen.writeText("yellow on blue", false);
  screen.setColor(12, 7);
  screen.writeText(" light red", true);
  screen.setColor(15, 0);
  screen.moveCursor(24, 70);
  screen.writeText("\x01\x7F\xFE\x80\xE1", false);
  // The cursor is put away from the last text written, so a painter that leaves it behind its last
  // cell is caught. DrawsWhatFitsOnASmallTerminal expects exactly this row 10, column 5.
  screen.moveCursor(10, 5);
  return screen;
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  // The search goes on one character behind each hit, not behind the whole part, so overlapping
  // occurrences would count as well. The part must not be empty.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Cp437, GlyphsOfTheBoxCharactersAndGuillemets) {
  struct Case {
    std::uint8_t code;
    const char* glyph;
  };
  const Case cases[] = {
      {196, "\u2500"}, {186, "\u2551"}, {214, "\u2553"}, {183, "\u2556"}, {211, "\u2559"}, {189, "\u255C"},
      {179, "\u2502"}, {191, "\u2510"}, {192, "\u2514"}, {217, "\u2518"}, {195, "\u251C"}, {194, "\u252C"},
      {193, "\u2534"}, {174, "\u00AB"}, {175, "\u00BB"}, {201, "\u2554"}, {205, "\u2550"}, {188, "\u255D"},
      {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"},
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"}, {0x01, "\u263A"}, {0x0F, "\u263C"}, {0x1F, "\u25BC"}, {0x7F, "\u2302"},
      {0x00, " "},     {'A', "A"},      {'~', "~"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437Glyph(c.code), c.glyph) << "code " << int(c.code);
}

// Decodes one character of one to three bytes, enough for the glyph lengths the test below admits.
// For the bytes E2 95 94 the lead gives 2, the next byte makes it 0x95, and the last one makes it
// 0x2554. The text must not be empty, and the bytes are not checked for being well formed.
char32_t decodeSingle(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xE0 ? 2 : 1;
  char32_t value = lead & (extra == 2 ? 0x0F : 0x1F);
  for (int i = 1; i <= extra; ++i) value = (value << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  return value;
}

TEST(Cp437, EveryGlyphIsOneDistinctCharacterAndTheUpperHalfMapsBack) {
  std::set<std::string_view> seen;
  // Code 0 is left out because it shows as a blank, just as code 32 does, and would be reported as
  // a repeated glyph.
  for (int code = 1; code < 256; ++code) {
    const std::string_view glyph = cp437Glyph(static_cast<std::uint8_t>(code));
    ASSERT_FALSE(glyph.empty());
    const auto lead = static_cast<unsigned char>(glyph[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    EXPECT_EQ(glyph.size(), length) << "code " << code;
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    const std::optional<std::uint8_t> back = cp437UpperByte(decodeSingle(glyph));
    if (code >= 128) {
      EXPECT_EQ(back, std::optional<std::uint8_t>(static_cast<std::uint8_t>(code))) << "code " << code;
    } else {
      // The codes below 128 have glyphs too, some of them outside ASCII, but the way back covers
      // the upper half only, so they must find nothing.
      EXPECT_EQ(back, std::nullopt) << "code " << code;
    }
  }
  EXPECT_EQ(cp437UpperByte(U'\u20AC'), std::nullopt) << "the euro sign has no place in the code page";
  EXPECT_EQ(cp437UpperByte(U'e'), std::nullopt);
}

TEST(AnsiPainter, ColourNumbersBecomeSgrCodes) {
  struct Case {
    int foreground;
    int background;
    const char* sgr;
  };
  // The screen's colour numbers and the SGR digits order red and blue differently: 1 is blue and
  // becomes 34, 4 is red and becomes 31. For 28 on 2, taking off 16 for the blink leaves 12, which
  // is bright red and gives 91; background 2 gives 42, and the blink adds the 5 at the end.
  const Case cases[] = {
      {1, 7, "\x1b[0;34;47m"},    {17, 7, "\x1b[0;34;47;5m"}, {8, 7, "\x1b[0;90;47m"},  {9, 7, "\x1b[0;94;47m"},
      {15, 0, "\x1b[0;97;40m"},   {7, 0, "\x1b[0;37;40m"},    {0, 6, "\x1b[0;30;43m"},  {14, 4, "\x1b[0;93;41m"},
      {28, 2, "\x1b[0;91;42;5m"}, {31, 5, "\x1b[0;97;45;5m"}, {4, 3, "\x1b[0;31;46m"},  {11, 7, "\x1b[0;96;47m"},
  };
  for (const Case& c : cases) {
    Screen screen;
    AnsiPainter painter(true);
    // The first frame clears the terminal and draws the whole screen. Taking it before the change
    // leaves just the one changed cell for the second frame, whose bytes can then be compared in
    // full.
    painter.frame(screen, {});
    screen.setColor(c.foreground, c.background);
    screen.writeText("A", false);
    // Only the changed cell: its position, its attributes, its glyph.
    EXPECT_EQ(painter.frame(screen, {}), std::string("\x1b[1;1H") + c.sgr + "A")
        << "colour " << c.foreground << " on " << c.background;
  }
}

TEST(AnsiPainter, FramesReplayToTheModelAndNeverScroll) {
  // The sizes are the model's own, one larger, and several that cut off rows, columns or both.
  // With 79 columns or 24 rows only one edge is lost, which moves the terminal's corner onto
  // another cell of the model.
  const TerminalSize sizes[] = {{25, 80}, {30, 100}, {20, 60}, {25, 79}, {24, 80}, {3, 2}};
  for (const TerminalSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    AnsiReplay terminal(size.rows, size.columns);
    // Old contents of the terminal must go with the first frame.
    terminal.feed("\x1b[44mleft over text\r\nmore");
    // The old text may itself have scrolled the smallest terminal, so the count is taken after it,
    // and later checks ask only that the painter adds nothing.
    const int scrolledBefore = terminal.scrolls();
    Screen screen = paintedScreen();
    AnsiPainter painter(true);
    std::string bytes = painter.frame(screen, size);
    terminal.feed(bytes);
    EXPECT_EQ(differences(terminal.grid(), gridFromScreen(screen, true, size.rows, size.columns)), "");

    // Later frames: changes anywhere, the bottom row and its corner included.
    screen.setColor(9, 7);
    screen.moveCursor(24, 1);
    screen.writeText("bottom", false);
    screen.moveCursor(5, 78);
    screen.writeText("wrapping text", false);
    // Thirty line ends scroll the model's window several times. The terminal must show the result
    // by having cells redrawn, since scrolling it would also move the row below the window.
    for (int i = 0; i < 30; ++i) screen.writeText("scrolls the window", true);
    bytes = painter.frame(screen, size);
    terminal.feed(bytes);
    EXPECT_EQ(differences(terminal.grid(), gridFromScreen(screen, true, size.rows, size.columns)), "");

    terminal.feed(painter.closing(screen, size));
    EXPECT_EQ(differences(terminal.grid(), gridFromScreen(screen, true, size.rows, size.columns)), "");
    EXPECT_EQ(terminal.scrolls(), scrolledBefore);
    EXPECT_TRUE(terminal.unknownSequences().empty()) << terminal.unknownSequences().front();
    EXPECT_FALSE(terminal.alternateScreenUsed());
    EXPECT_TRUE(terminal.attributesReset());
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_EQ(terminal.cursorRow(), std::min(screen.rawRow(), size.rows));
    // The model's raw column can stand behind column 80 after a full row, and a small terminal may
    // not have the cursor's cell at all. Either way the cursor is expected at the nearest edge.
    EXPECT_EQ(terminal.cursorColumn(), std::min({screen.rawColumn(), 80, size.columns}));
  }
}

TEST(AnsiPainter, TheCornerOfA25By80TerminalIsFilledWithoutPrintingThere) {
  Screen screen;
  screen.setColor(17, 7);
  screen.clearScreen();
  AnsiPainter painter(true);
  const std::string first = painter.frame(screen, {});
  // The corner's cell arrives through an inserted blank, and no character
  // is ever printed at row 25, column 80.
  EXPECT_EQ(countOf(first, "\x1b[25;80H"), 0);
  // Printing in the last cell of the bottom row can make a terminal wrap and scroll. Inserting one
  // blank in that row pushes an already drawn cell into the corner instead, so the sequence must
  // occur exactly once.
  EXPECT_EQ(countOf(first, "\x1b[@"), 1);
  AnsiReplay terminal;
  terminal.feed(first);
  EXPECT_EQ(terminal.grid().at(25, 80), (test::TermCell{" ", 1, 7, true, false}));
  EXPECT_EQ(terminal.scrolls(), 0);
}

// Here the only cell is also the bottom right corner, and there is no cell to its left from which
// a character could be pushed in. The cell is therefore left untouched, by the frame as well as by
// the closing bytes.
TEST(AnsiPainter, ATerminalOfOneCellIsNeverWrittenInto) {
  Screen screen = paintedScreen();
  AnsiPainter painter(true);
  AnsiReplay terminal(1, 1);
  terminal.feed(painter.frame(screen, {1, 1}) + painter.closing(screen, {1, 1}));
  EXPECT_EQ(terminal.grid().at(1, 1), test::TermCell{});
  EXPECT_EQ(terminal.scrolls(), 0);
}

TEST(AnsiPainter, OnlyChangedCellsAreDrawn) {
  Screen screen = paintedScreen();
  AnsiPainter painter(true);
  const std::string first = painter.frame(screen, {});
  EXPECT_EQ(countOf(first, "\x1b[2J"), 1) << "the first frame clears the terminal";
  EXPECT_GT(first.size(), 2000u);
  EXPECT_EQ(painter.frame(screen, {}), "") << "nothing changed, nothing written";

  screen.setColor(4, 7);
  screen.moveCursor(12, 40);
  screen.writeText("xyz", false);
  screen.moveCursor(20, 3);
  screen.writeText("q", false);
  const std::string second = painter.frame(screen, {});
  EXPECT_EQ(countOf(second, "\x1b[2J"), 0);
  // The cursor is hidden while cells are drawn and shown again at the end. The colour is sent
  // once, before the x, and still holds for the q, so the second move needs no new attributes.
  EXPECT_EQ(second, "\x1b[?25l\x1b[12;40H\x1b[0;31;47mxyz\x1b[20;3Hq\x1b[?25h")
      << "the cursor already stands after the last cell written";

  // Writing the same character again is no change on the terminal.
  screen.moveCursor(20, 3);
  screen.writeText("q", false);
  // The cursor ends at row 20, column 4, where the frame before left it. Its position is still
  // sent again, unlike after the untouched screen above, but no glyph and no colour are.
  EXPECT_EQ(painter.frame(screen, {}), "\x1b[?25l\x1b[20;4H\x1b[?25h");

  // A new terminal size redraws everything.
  const std::string resized = painter.frame(screen, {30, 90});
  EXPECT_EQ(countOf(resized, "\x1b[2J"), 1);
  EXPECT_GT(resized.size(), 2000u);
}

TEST(AnsiPainter, NoColourKeepsGlyphsAndBlinkOnly) {
  Screen screen = paintedScreen();
  AnsiPainter painter(false);
  const std::string bytes = painter.frame(screen, {}) + painter.closing(screen, {});
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  std::set<std::string> used;
  // Every attribute sequence of the whole output is collected, so a single colour code anywhere
  // would add a third entry to the set. What may remain is the reset, alone or with blink.
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), sgr); it != std::sregex_iterator(); ++it) {
    used.insert((*it)[1].str());
  }
  EXPECT_EQ(used, (std::set<std::string>{"0", "0;5"}));
  AnsiReplay terminal;
  terminal.feed(bytes);
  // The expected grid is built without colour as well; otherwise each coloured cell would count as
  // a difference.
  EXPECT_EQ(differences(terminal.grid(), gridFromScreen(screen, false)), "");
}

TEST(PlainText, FinalScreenWithoutEscapes) {
  Screen screen;
  screen.setColor(17, 7);
  screen.clearScreen();
  screen.writeText("Analyzing Input File...", false);
  // An empty text with a line end only finishes row 1. The text before it was written without one,
  // so the next text starts on row 2.
  screen.writeText("", true);
  screen.writeText("README.TXT File Not Found   ", true);
  screen.moveCursor(5, 1);
  screen.writeText("\xD6\xC4\xC4\xB7 \xAE" "a\xAF", false);
  screen.moveCursor(7, 80);
  screen.writeText("x", false);
  screen.moveCursor(9, 1);  // the cursor alone makes no line
  const std::string text = Terminal::renderPlain(screen);
  // Blanks at the end of a row are cut, and so are the empty rows below the last text. Empty rows
  // between texts stay, as rows 3, 4 and 6 show, and the x in column 80 keeps its 79 leading
  // blanks.
  EXPECT_EQ(text,
            "Analyzing Input File...\n"
            "README.TXT File Not Found\n"
            "\n"
            "\n"
            "\u2553\u2500\u2500\u2556 \u00ABa\u00BB\n"
            "\n" +
                std::string(79, ' ') + "x\n");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(Terminal::renderPlain(Screen{}), "") << "a blank screen gives no lines";
}

// Sets an environment variable for the lifetime of the object, or removes it when the value is
// null, and puts the former state back at the end. The environment belongs to the whole process,
// so without this one case would decide the drawing of the next.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    // The old value is copied before anything is changed, because the pointer from getenv may not
    // outlive the next setenv or unsetenv. A variable set to nothing is saved as an empty string,
    // which stays distinct from one that was not set.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~Environment() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

TEST(TerminalSettings, TermAndNoColourDecideTheDrawing) {
  PseudoTerminal pty;
  struct Case {
    const char* term;
    const char* noColour;
    bool ansi;
    bool colour;
  };
  // An empty NO_COLOR counts as not set, while any text in it turns colour off and leaves the ANSI
  // drawing on. The terminal type "dumb" turns off both, but a missing TERM does not.
  const Case cases[] = {
      {"xterm", nullptr, true, true}, {"xterm", "1", true, false}, {"xterm", "", true, true},
      {"dumb", nullptr, false, false}, {nullptr, nullptr, true, true}, {"screen", "yes", true, false},
  };
  for (const Case& c : cases) {
    Environment term("TERM", c.term);
    Environment noColour("NO_COLOR", c.noColour);
    const TerminalSettings settings = TerminalSettings::detect(pty.slave, pty.slave);
    EXPECT_TRUE(settings.outputIsTerminal);
    EXPECT_EQ(settings.ansi, c.ansi) << (c.term ? c.term : "(no TERM)");
    EXPECT_EQ(settings.colour, c.colour) << (c.noColour ? c.noColour : "(no NO_COLOR)");
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // TERM names a capable terminal here, so only the pipe can be the reason for all four answers
  // being no.
  Environment term("TERM", "xterm");
  const TerminalSettings piped = TerminalSettings::detect(pipeEnds[1], pipeEnds[0]);
  EXPECT_FALSE(piped.outputIsTerminal || piped.inputIsTerminal || piped.ansi || piped.colour);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

tcflag_t localModes(int fd) {
  termios modes{};
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed query throws and
  // ends the test that way. Returning the zeroed flags instead could pass for a terminal without
  // echo.
  if (::tcgetattr(fd, &modes) != 0) throw std::runtime_error("tcgetattr failed");
  return modes.c_lflag;
}

// Fills in the settings by hand rather than detecting them, so the tests on the pseudo-terminal do
// not depend on the TERM and NO_COLOR of the machine they run on.
TerminalSettings ptySettings(const PseudoTerminal& pty, bool colour = true) {
  TerminalSettings settings;
  settings.outputFd = pty.slave;
  settings.inputFd = pty.slave;
  settings.outputIsTerminal = settings.inputIsTerminal = true;
  settings.ansi = true;
  settings.colour = colour;
  return settings;
}

TEST(Terminal, DrawsWhatFitsOnASmallTerminal) {
  PseudoTerminal pty(12, 50);
  EXPECT_EQ(Terminal::querySize(pty.slave), (TerminalSize{12, 50}));
  Terminal terminal(ptySettings(pty));
  Screen screen = paintedScreen();
  terminal.draw(screen);
  terminal.finish(screen);
  AnsiReplay replay(12, 50);
  replay.feed(pty.drain());
  EXPECT_EQ(differences(replay.grid(), gridFromScreen(screen, true, 12, 50)), "");
  EXPECT_EQ(replay.scrolls(), 0);
  EXPECT_TRUE(replay.attributesReset());
  EXPECT_EQ(replay.cursorRow(), 10);
  EXPECT_EQ(replay.cursorColumn(), 5);
}

TEST(Terminal, EditedLineInRawModeAndModesRestored) {
  PseudoTerminal pty;
  termios before{};
  // The modes are read before the Terminal exists, because creating one with ANSI drawing already
  // turns the echo off.
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  Terminal terminal(ptySettings(pty));
  Screen screen;
  screen.setColor(14, 1);
  screen.writeText("Name:", false);
  // Two lines typed ahead at once: the second waits for the next read.
  pty.type("ab\x7f" "c\xc3\xa9\r" "next\r");
  // The delete key takes away the b, and the two UTF-8 bytes of the accented e become the single
  // code page byte 0x82.
  EXPECT_EQ(terminal.readEditedLine(screen), std::optional<std::string>("ac\x82"));
  EXPECT_EQ(terminal.readEditedLine(screen), std::optional<std::string>("next"));
  // Between reads the terminal keeps its line mode but does not echo.
  EXPECT_EQ(localModes(pty.slave), before.c_lflag & ~tcflag_t{ECHO});

  terminal.finish(screen);
  EXPECT_EQ(localModes(pty.slave), before.c_lflag) << "the run's end gives the modes back";
  AnsiReplay replay;
  replay.feed(pty.drain());
  // Both answers stand on one row, since Enter ends a read without moving the cursor. The prompt
  // takes 5 columns, the first answer 3 and the second 4, which puts the cursor in column 13.
  EXPECT_EQ(replay.grid().rowText(1), "Name:ac\u00E9next");
  EXPECT_EQ(replay.grid().at(1, 6), (test::TermCell{"a", 14, 1, false, false}));
  EXPECT_EQ(replay.cursorColumn(), 13) << "cursor after the echo";
}

TEST(Terminal, SignalDuringTheLineReadEndsItAndRestoresTheModes) {
  PseudoTerminal pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  installStopHandlers(BrokenPipe::FAILS_WRITE);
  Terminal terminal(ptySettings(pty));
  Screen screen;
  pty.type("partial");
  // The signal has to interrupt the thread that waits in the read. Sent to the process as a whole,
  // it could be handled on the breaker thread and leave the read waiting.
  const pthread_t reader = ::pthread_self();
  std::thread breaker([reader] {
    // The pause lets the read begin and take in "partial", so that the signal arrives in the
    // middle of a line. The typed part is then dropped, and no line is returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(reader, SIGINT);
  });
  const std::optional<std::string> line = terminal.readEditedLine(screen);
  breaker.join();
  EXPECT_EQ(line, std::nullopt);
  EXPECT_EQ(stopSignal(), SIGINT);
  // The recorded signal and the handler outlive this test. Both are put back, or a later test in
  // the same process would find a stop already asked for.
  clearStopSignal();
  EXPECT_EQ(localModes(pty.slave), before.c_lflag & ~tcflag_t{ECHO}) << "raw mode left";
  std::signal(SIGINT, SIG_DFL);
}

TEST(Terminal, NoEchoOfKeysTypedDuringTheRun) {
  PseudoTerminal pty;
  const tcflag_t before = localModes(pty.slave);
  ASSERT_NE(before & ECHO, 0u);
  {
    Terminal terminal(ptySettings(pty));
    EXPECT_EQ(localModes(pty.slave), before & ~tcflag_t{ECHO});
    pty.type("x\x03");  // a key and the interrupt key's character
    // The terminal driver handles typed bytes on its own time, so an immediate drain could miss an
    // echo that is still to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pty.drain(), "") << "nothing echoed onto the screen";
  }
  EXPECT_EQ(localModes(pty.slave), before) << "restored when the terminal object goes, without finish()";

  TerminalSettings toAPipe = ptySettings(pty);
  toAPipe.ansi = false;
  Terminal plain(toAPipe);
  EXPECT_EQ(localModes(pty.slave), before) << "no live screen: the terminal echoes as usual";
}

TEST(Terminal, KeyWaitDiscardsTypeaheadAndLeavesNothingBehind) {
  PseudoTerminal pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  Terminal terminal(ptySettings(pty));
  pty.type("typed ahead");
  // The keys must have reached the terminal's input before the wait starts. Any that came later
  // would count as fresh keys and end it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Atomic because the waiting thread sets it while this one reads it.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    terminal.waitForKey();
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned) << "keys typed before the wait do not end it";
  pty.type("\x1b[A");  // a cursor key: one key of three bytes
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(localModes(pty.slave), before.c_lflag & ~tcflag_t{ECHO}) << "raw mode left";
  // Nothing of the key is left for whatever reads the terminal next.
  const int flags = ::fcntl(pty.slave, F_GETFL);
  ::fcntl(pty.slave, F_SETFL, flags | O_NONBLOCK);
  char left[16];
  // The read is made non-blocking for this check, so that an empty input gives -1 at once instead
  // of hanging the test. The old flags are put back afterwards.
  EXPECT_LT(::read(pty.slave, left, sizeof left), 0);
  ::fcntl(pty.slave, F_SETFL, flags);
}

TEST(Terminal, FramesDuringLongWorkAreSpaced) {
  PseudoTerminal pty;
  Terminal terminal(ptySettings(pty));
  Screen screen;
  EXPECT_TRUE(terminal.frameDue());
  terminal.draw(screen);
  EXPECT_FALSE(terminal.frameDue()) << "not again at once";
  // At about 30 frames a second the next one is due after some 33 milliseconds, so 40 are just
  // enough.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(terminal.frameDue()) << "about 30 a second";
  // The first terminal's frame is taken out of the pseudo-terminal here, so the last check sees
  // only what the second one writes.
  pty.drain();

  TerminalSettings plain;
  plain.outputFd = pty.slave;
  Terminal piped(plain);
  EXPECT_FALSE(piped.frameDue()) << "no frames where nothing is drawn";
  piped.draw(screen);
  EXPECT_EQ(pty.drain(), "");
}

// The break key typed at a terminal in its normal mode makes the terminal
// driver throw away output not yet passed on to the terminal, and echo "^C".
// What the terminal shows is then no longer what was drawn, so the report of
// the break repaints the whole screen.
TEST(Console, BreakKeyRepaintsWhatTheTerminalDriverThrewAway) {
  PseudoTerminal pty;
  TerminalSettings settings = ptySettings(pty);
  settings.inputIsTerminal = false;  // no key wait after the report
  Console console(settings);
  const int status = runGuarded(console, [&](Console& c) -> int {
    c.showCursor();
    c.setColor(17, 7);
    c.clearScreen();
    // A frame larger than the terminal side reads in one go, left unread.
    c.setColor(14, 1);
    // Each line character is three bytes in UTF-8, so the 20 rows alone come to 4800 bytes. The
    // line ends leave the cursor on row 21, which is where the break message is expected below.
    for (int row = 1; row <= 20; ++row) c.writeText(std::string(80, '\xC4'), true);
    c.present();
    pty.type("\x03");
    // The driver handles the key on its own time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Thrown inside the guard, which puts the message on the screen and turns the stop into the
    // exit status. That report is what has to repaint the terminal.
    throw RunStop{StopKind::Break, "*Break*", SIGINT};
  });
  EXPECT_EQ(status, EXIT_BREAK);
  // Nothing is read from the terminal side before this point, so these are the bytes that
  // outlasted the break key, together with the repaint.
  const std::string written = pty.drain();
  AnsiReplay terminal;
  terminal.feed(written);
  EXPECT_EQ(console.screen.cell(21, 1).character, '*');
  EXPECT_EQ(differences(terminal.grid(), gridFromScreen(console.screen)), "");
  // Drawn over, not cleared: a clear would put the screen into a terminal's
  // scrollback.
  EXPECT_EQ(countOf(written, "\x1b[2J"), 1) << "only the first frame clears";
}

TEST(Console, PipedLinesAreEchoedAndRedoneOnAComma) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const std::string typed = "  two, words\n\"two, words\"\n";
  // All the input is in the pipe before the console reads, and the write end is then closed.
  // Otherwise the second prompt would wait for ever instead of meeting the end of input.
  ASSERT_EQ(::write(input[1], typed.data(), typed.size()), ssize_t(typed.size()));
  ::close(input[1]);
  TerminalSettings settings;
  settings.inputFd = input[0];
  settings.outputFd = ::open("/dev/null", O_WRONLY);
  Console console(settings);
  // The comma outside quotes makes the first line more than one answer, so the same call asks
  // again and takes the second line. There the quotes hold the comma, and they are not part of the
  // result.
  EXPECT_EQ(console.readLine("Name:"), "two, words");
  EXPECT_EQ(console.readLine("Again:"), "") << "end of input gives an empty line";
  const std::string screen = Terminal::renderPlain(console.screen);
  // The echo keeps what was typed, including the leading blanks and the quotes, although the
  // returned answer has neither.
  EXPECT_EQ(screen, "Name:  two, words\n\nRedo from start\nName:\"two, words\"\nAgain:\n");
  ::close(input[0]);
  ::close(settings.outputFd);
}

// A piped line is taken up to the longest name the system accepts; one byte
// more ends the run with a message, before the rest of the line is read.
TEST(Console, PipedLineUpToTheLongestName) {
  struct Case {
    std::size_t length;
    bool taken;
  };
  for (const Case& c : {Case{LineEditor::LONGEST_LINE, true}, Case{LineEditor::LONGEST_LINE + 1, false}}) {
    SCOPED_TRACE(c.length);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const std::string typed = std::string(c.length, 'n') + "\nrest\n";
    ASSERT_EQ(::write(input[1], typed.data(), typed.size()), ssize_t(typed.size()));
    ::close(input[1]);
    TerminalSettings settings;
    settings.inputFd = input[0];
    settings.outputFd = ::open("/dev/null", O_WRONLY);
    Console console(settings);
    std::string line;
    const std::optional<std::string> stop = test::stopMessageOf([&] { line = console.readLine("Name:"); });
    if (c.taken) {
      // The message behind the check is only evaluated when the check fails, that is when there is
      // a stop, so the empty optional is never read.
      EXPECT_FALSE(stop) << *stop;
      EXPECT_EQ(line, std::string(c.length, 'n'));
    } else {
      EXPECT_TRUE(stop) << "a line past the longest name was taken";
      EXPECT_EQ(stop.value_or(""), "Answer too long: a file name has at most 4095 bytes");
    }
    // Nothing was read past the line end, or past the byte too many.
    std::string left(64, '\0');
    const ssize_t got = ::read(input[0], left.data(), left.size());
    ASSERT_GE(got, 0);
    left.resize(static_cast<std::size_t>(got));
    // With a line of the full length its line end has been consumed and "rest" comes next. With
    // one byte more, that byte has been read and the line end is still waiting.
    EXPECT_EQ(left, c.taken ? "rest\n" : "\nrest\n");
    ::close(input[0]);
    ::close(settings.outputFd);
  }
}

// From a file the line is read a block at a time, and the file's position
// is put back right behind the line end.
TEST(Console, LineFromAFileLeavesThePositionBehindIt) {
  char path[] = "/tmp/zep-line-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const std::string typed = "first.txt\r\nsecond.txt\nthird";
  ASSERT_EQ(::write(fd, typed.data(), typed.size()), ssize_t(typed.size()));
  // Writing left the position at the end of the file, and reading shares that position, so it is
  // set back to the start first.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  TerminalSettings settings;
  settings.inputFd = fd;
  settings.outputFd = ::open("/dev/null", O_WRONLY);
  Console console(settings);
  EXPECT_EQ(console.readLine(">"), "first.txt");
  // "first.txt" has 9 bytes and its line end two, which gives 11. The carriage return is consumed
  // with the line but does not belong to the name.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 11);
  EXPECT_EQ(console.readLine(">"), "second.txt");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 22);
  EXPECT_EQ(console.readLine(">"), "third") << "the last line needs no line end";
  ::close(fd);
  ::close(settings.outputFd);
}

// The line editor, fed keys directly.
struct EditCase {
  const char* name;
  std::string keys;
  std::string line;     // the line when Enter came
  std::string rowText;  // row 1 of the screen afterwards, prompt included
};

using test::rowText;

TEST(LineEditor, Keys) {
  // Some literals are split because a hex escape would take a following b, c or d as another
  // digit. Deleting a word removes the blanks behind it too: "one two" with two blanks becomes
  // "one" with one. A broken UTF-8 lead byte is dropped alone, so the x after it is kept.
  const EditCase cases[] = {
      {"plain", "abc\r", "abc", ">abc"},
      {"line feed ends too", "abc\n", "abc", ">abc"},
      {"delete", "abc\x7f\x7f" "d\r", "ad", ">ad"},
      {"backspace", "ab\x08" "c\r", "ac", ">ac"},
      {"nothing left to delete", "\x7f\x7fx\x7f\x7f\r", "", ">"},
      {"kill line", "hello there\x15" "bye\r", "bye", ">bye"},
      {"kill word", "one two  \x17" "2\r", "one 2", ">one 2"},
      {"cursor and function keys", "a\x1b[Db\x1bOAc\x1b[3~\x1b[1;5Cd\r", "abcd", ">abcd"},
      {"alt and a key", "\x1b" "xy\r", "xy", ">xy"},
      {"tab echoed as a blank", "a\tb\r", "a\tb", ">a b"},
      {"utf-8 letters to the code page", "caf\xc3\xa9 \xce\xb1\xe2\x95\x94\r", "caf\x82 \xe0\xc9", ">caf\x82 \xe0\xc9"},
      {"utf-8 without a place is dropped", "a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c\r", "abc", ">abc"},
      {"broken utf-8", "\xc3x\xc0\xaf\xa9y\r", "xy", ">xy"},
      {"other control keys", "a\x01\x02\x04\x07z\r", "az", ">az"},
  };
  for (const EditCase& c : cases) {
    Screen screen;
    screen.writeText(">", false);
    // The editor starts behind the prompt, which is not part of its line. More deletions than
    // there are characters must therefore leave the > standing.
    LineEditor editor(screen);
    bool ended = false;
    std::size_t fed = 0;
    while (fed < c.keys.size() && !ended) ended = editor.feed(static_cast<std::uint8_t>(c.keys[fed++]));
    EXPECT_TRUE(ended) << c.name;
    // Feeding stops at the first key that ends the line, so an equal count shows that no earlier
    // key of the case was taken for Enter.
    EXPECT_EQ(fed, c.keys.size()) << c.name << ": Enter was the last key";
    EXPECT_EQ(editor.line(), c.line) << c.name;
    EXPECT_EQ(rowText(screen, 1), c.rowText) << c.name;
    EXPECT_EQ(screen.rawColumn(), static_cast<int>(c.rowText.size()) + 1) << c.name;
  }
}

void feedAll(LineEditor& editor, const std::string& keys) {
  // What feed returns is dropped, so this is for keys without an Enter among them. The tests look
  // at the line and the screen afterwards.
  for (char key : keys) editor.feed(static_cast<std::uint8_t>(key));
}

TEST(LineEditor, EchoInCurrentColoursAndDeletionBackAcrossTheRowEnd) {
  Screen screen;
  screen.setColor(14, 7);
  screen.moveCursor(5, 75);
  LineEditor editor(screen);
  // Echoed keys come one at a time and fill columns 75 to 80 before going on in row 6. The same
  // ten characters written as one text would move to row 6 as a whole.
  feedAll(editor, "0123456789");
  EXPECT_EQ(rowText(screen, 5), std::string(74, ' ') + "012345");
  EXPECT_EQ(rowText(screen, 6), "6789");
  EXPECT_EQ(screen.cell(6, 1).attribute, Attribute::make(14, false, 7));
  // Four deletions empty row 6, and the fifth goes back over the row end and removes the 5 from
  // column 80. The next character typed has to land in that cell.
  feedAll(editor, "\x7f\x7f\x7f\x7f\x7f");
  EXPECT_EQ(editor.line(), "01234");
  EXPECT_EQ(rowText(screen, 5), std::string(74, ' ') + "01234");
  EXPECT_EQ(rowText(screen, 6), "");
  EXPECT_EQ(screen.rawRow(), 5);
  EXPECT_EQ(screen.rawColumn(), 80);
  feedAll(editor, "X");
  EXPECT_EQ(rowText(screen, 5), std::string(74, ' ') + "01234X");
  EXPECT_EQ(screen.rawColumn(), PAST_END_COLUMN);
  feedAll(editor, "\x15");
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(rowText(screen, 5), "");
  // Deleting the whole line brings the cursor back to where the editor started, not to column 1.
  EXPECT_EQ(screen.rawColumn(), 75);
}

TEST(LineEditor, DeletionAfterTheEchoScrolledTheScreen) {
  Screen screen;
  screen.moveCursor(1, 1);
  screen.writeText("top", false);
  screen.moveCursor(24, 78);
  LineEditor editor(screen);
  // The letters a to c fill columns 78 to 80 of row 24, and the d scrolls the window. The start of
  // the line is now on row 23, and the editor has to follow it there.
  feedAll(editor, "abcde");
  EXPECT_EQ(rowText(screen, 23), std::string(77, ' ') + "abc");
  EXPECT_EQ(rowText(screen, 24), "de");
  EXPECT_EQ(rowText(screen, 1), "") << "the top row scrolled away";
  // The first two deletions clear row 24. The third must find the c on row 23, where the scroll
  // put it, and not at the place where it was typed.
  feedAll(editor, "\x7f\x7f\x7f");
  EXPECT_EQ(editor.line(), "ab");
  EXPECT_EQ(rowText(screen, 23), std::string(77, ' ') + "ab");
  EXPECT_EQ(rowText(screen, 24), "");
}

TEST(LineEditor, LongLinesUpToTheLimit) {
  Screen screen;
  LineEditor editor(screen);
  feedAll(editor, std::string(5000, 'x'));
  // The keys beyond the limit are dropped, and the line stays open and can still be edited.
  EXPECT_EQ(editor.line().size(), LineEditor::LONGEST_LINE);
  EXPECT_GE(LineEditor::LONGEST_LINE, 4095u);
  feedAll(editor, "\x7fyz");
  // One deleted makes room for one more, and no more.
  EXPECT_EQ(editor.line(), std::string(LineEditor::LONGEST_LINE - 1, 'x') + "y");
}

}  // namespace
}  // namespace zep
