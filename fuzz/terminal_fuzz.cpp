// SPDX-License-Identifier: MIT
// The terminal layer drawing a screen the fuzzer paints: text, numbers,
// characters echoed past the row's end, colours, cursor moves, clears and
// scrolling, with frames drawn in between on terminals of any size from one
// cell up, a size change now and then. Replayed through the tests' small
// ANSI interpreter, every frame leaves the terminal showing the model in its
// top-left corner; nothing scrolls the terminal, no unknown sequence is sent,
// and the closing frame resets the attributes and shows the cursor where the
// model has it. The plain text of the screen has at most one line per row
// and no trailing blanks. Through a Terminal on a file in memory, the frames
// it writes show the same model and its plain ending is that text. And a
// line read from a file or a pipe is the input up to its first line end,
// carriage returns left out, nothing when longer than any file name, with
// the input left just behind that line end.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "shared/console/line_editor.h"
#include "shared/console/screen.h"
#include "shared/console/terminal.h"
#include "tests/support/tmux_screen.h"

namespace {

using zep::fuzz::FuzzInput;
using zep::fuzz::require;

zep::TerminalSize sizeFrom(FuzzInput& input) {
  // Mostly around the model's 80 x 25, down to one cell and past it.
  static const zep::TerminalSize COMMON[] = {{25, 80}, {24, 80}, {25, 79}, {30, 100}, {1, 1}, {3, 2}, {26, 81}};
  if (input.choice(2) == 0) return COMMON[input.choice(std::size(COMMON))];
  return {1 + static_cast<int>(input.choice(40)), 1 + static_cast<int>(input.choice(120))};
}

void paint(FuzzInput& input, zep::Screen& screen) {
  switch (input.choice(8)) {
    case 0: screen.setColor(static_cast<int>(input.choice(32)), static_cast<int>(input.choice(8))); break;
    case 1: screen.setColor(static_cast<int>(input.choice(32))); break;
    case 2:
      screen.moveCursor(1 + static_cast<int>(input.choice(zep::SCREEN_ROWS)),
                        1 + static_cast<int>(input.choice(zep::SCREEN_COLUMNS)));
      break;
    case 3: screen.writeText(input.bytes(90), input.choice(2) == 0); break;
    case 4: screen.writeNumber(static_cast<std::int32_t>(input.byte() << 24 | input.byte() << 16 | input.byte())); break;
    case 5: screen.newRow(); break;
    case 6: screen.clearScreen(); break;
    default:
      for (std::size_t n = 1 + input.choice(100); n > 0; --n) screen.putCharacter(input.byte());
      break;
  }
}

// A terminal of one column has no cell to push a character into its
// bottom-right corner from, so that cell stays as the terminal had it.
std::vector<std::pair<int, int>> unreachable(zep::TerminalSize size) {
  if (size.columns == 1 && size.rows <= zep::SCREEN_ROWS) return {{size.rows, 1}};
  return {};
}

void requireShows(const zep::test::AnsiReplay& terminal, const zep::Screen& screen, bool colour, zep::TerminalSize size) {
  require(zep::test::differences(terminal.grid(), zep::test::gridFromScreen(screen, colour, size.rows, size.columns),
                                 unreachable(size))
              .empty());
  require(terminal.scrolls() == 0);
  require(terminal.unknownSequences().empty());
  require(!terminal.alternateScreenUsed());
}

// A file in memory for the process, emptied for each use.
int scratchFile() {
  static const int fd = ::memfd_create("zep-terminal-fuzz", MFD_CLOEXEC);
  require(fd >= 0 && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

std::string contents(int fd) {
  std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  require(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// What the Terminal writes for `screen` at the end, live (one frame, then
// the closing one) or as plain text. Its output is no terminal, so it draws
// for 80 x 25.
std::string writtenBy(const zep::Screen& screen, bool ansi, bool colour) {
  zep::TerminalSettings settings;
  settings.outputFd = scratchFile();
  settings.inputFd = -1;
  settings.ansi = ansi;
  settings.colour = colour;
  {
    zep::Terminal terminal(settings);
    terminal.draw(screen);
    terminal.finish(screen);
  }
  return contents(settings.outputFd);
}

void checkPlainLine(const std::string& bytes) {
  const std::size_t end = bytes.find('\n');
  std::string expected = bytes.substr(0, end);
  expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
  const bool tooLong = expected.size() > zep::LineEditor::LONGEST_LINE;
  const std::size_t behind = end == std::string::npos ? bytes.size() : end + 1;

  zep::TerminalSettings fromFile;
  fromFile.inputFd = scratchFile();
  require(::pwrite(fromFile.inputFd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  const std::optional<std::string> read = zep::Terminal(fromFile).readPlainLine();
  require(tooLong ? !read : read == expected);
  if (!tooLong) require(::lseek(fromFile.inputFd, 0, SEEK_CUR) == static_cast<off_t>(behind));

  int ends[2];
  require(::pipe2(ends, O_CLOEXEC) == 0);
  zep::TerminalSettings fromPipe;
  fromPipe.inputFd = ends[0];
  require(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  require(zep::Terminal(fromPipe).readPlainLine() == read);
  // A pipe is read a byte at a time: what follows the line is still there.
  if (!tooLong) {
    std::string rest(bytes.size() - behind + 1, '\0');
    const ssize_t left = ::read(ends[0], rest.data(), rest.size());
    require(left == static_cast<ssize_t>(bytes.size() - behind));
  }
  ::close(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The line reader takes the input whole: a pipe holds 64 KiB, more than
  // the longest input the fuzzer makes.
  if (size > 0 && data[0] == 'L') {
    checkPlainLine(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
  FuzzInput input(data, size);
  const bool colour = input.choice(2) == 0;
  zep::Screen screen;
  zep::AnsiPainter painter(colour);
  zep::TerminalSize shape = sizeFrom(input);
  zep::TerminalSize drawnAt = shape;
  auto terminal = std::make_unique<zep::test::AnsiReplay>(shape.rows, shape.columns);
  // A frame at a size other than the last frame's goes to a terminal of its
  // own here, whatever the old one showed: it must start afresh. (A size the
  // painter is never shown is no change to it.)
  auto frameTo = [&](const std::string& bytes) {
    if (!(shape == drawnAt)) terminal = std::make_unique<zep::test::AnsiReplay>(shape.rows, shape.columns);
    drawnAt = shape;
    terminal->feed(bytes);
  };
  while (!input.empty()) {
    const std::size_t step = input.choice(16);
    if (step < 12) {
      paint(input, screen);
    } else if (step < 14) {
      frameTo(painter.frame(screen, shape));
      requireShows(*terminal, screen, colour, shape);
    } else if (step == 14) {
      shape = sizeFrom(input);
    } else {
      painter.forgetShown();
    }
  }
  frameTo(painter.closing(screen, shape));
  requireShows(*terminal, screen, colour, shape);
  require(terminal->attributesReset() && terminal->cursorVisible());
  require(terminal->cursorRow() == std::min(screen.rawRow(), shape.rows));
  require(terminal->cursorColumn() == std::min({screen.rawColumn(), zep::SCREEN_COLUMNS, shape.columns}));

  const std::string plain = zep::Terminal::renderPlain(screen);
  // A whole frame replayed costs more than the painting: one input in four
  // goes through a Terminal as well.
  if (size % 4 == 0) {
    zep::test::AnsiReplay live;
    live.feed(writtenBy(screen, true, colour));
    requireShows(live, screen, colour, zep::TerminalSize{});
    require(writtenBy(screen, false, colour) == plain);
  }
  require(std::count(plain.begin(), plain.end(), '\n') <= zep::SCREEN_ROWS);
  for (std::size_t end = plain.find('\n'); end != std::string::npos; end = plain.find('\n', end + 1)) {
    require(end == 0 || plain[end - 1] != ' ');
  }
  return 0;
}
