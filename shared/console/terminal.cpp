// SPDX-License-Identifier: MIT
// ANSI drawing of the screen model, the plain text form, and keyboard input
// in raw mode with the terminal's modes restored on every way out.
#include "shared/console/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared/signals/stop_signals.h"
#include "shared/signals/terminal_job.h"
#include "shared/console/cp437.h"
#include "shared/console/line_editor.h"

namespace zep {
namespace {

constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(33);

constexpr const char* HIDE_CURSOR = "\x1b[?25l";
constexpr const char* SHOW_CURSOR = "\x1b[?25h";
constexpr const char* RESET_ATTRIBUTES = "\x1b[0m";
constexpr const char* CLEAR_TERMINAL = "\x1b[0m\x1b[H\x1b[2J";
constexpr const char* INSERT_BLANK = "\x1b[@";

// The text palette counts blue, green, cyan, red, magenta, brown, grey; ANSI
// counts red, green, yellow, blue, magenta, cyan, white.
constexpr std::array<char, 8> ANSI_COLOUR = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Foregrounds 0-7 are SGR 30-37, the bright 8-15 are 90-97 (not bold, which
// many terminals draw as a different font); backgrounds 40-47; blink 5.
void appendSgr(std::string& out, Attribute attribute, bool colour) {
  out += "\x1b[0";
  if (colour) {
    const int foreground = attribute.foreground();
    out += foreground < 8 ? ";3" : ";9";
    out += ANSI_COLOUR[static_cast<std::size_t>(foreground % 8)];
    out += ";4";
    out += ANSI_COLOUR[static_cast<std::size_t>(attribute.background())];
  }
  if (attribute.blink()) out += ";5";
  out += 'm';
}

void appendPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// The cells of one frame, with what the terminal's cursor and attributes are
// known to be, so that runs of neighbouring cells need no positioning.
class FrameWriter {
 public:
  FrameWriter(std::string& out, bool colour, int columns) : out_(out), colour_(colour), columns_(columns) {}

  void moveTo(int row, int column) {
    if (row == row_ && column == column_) return;
    appendPosition(out_, row, column);
    row_ = row;
    column_ = column;
  }

  void put(int row, int column, const Cell& cell) {
    moveTo(row, column);
    if (!attributeKnown_ || !(attribute_ == cell.attribute)) {
      appendSgr(out_, cell.attribute, colour_);
      attribute_ = cell.attribute;
      attributeKnown_ = true;
    }
    out_ += cp437Glyph(cell.character);
    // After the last column the terminal's cursor waits for its wrap; its
    // place is then best not relied on.
    column_ = column < columns_ ? column + 1 : -1;
  }

  void raw(const char* bytes) { out_ += bytes; }

 private:
  std::string& out_;
  bool colour_;
  int columns_;
  int row_ = -1;
  int column_ = -1;
  Attribute attribute_{};
  bool attributeKnown_ = false;
};

}  // namespace

std::string AnsiPainter::frame(const Screen& screen, TerminalSize size) {
  const bool clearFirst = fresh_ || !(size == size_);
  const bool redrawAll = clearFirst || repaint_;
  if (!redrawAll && screen.generation() == shownGeneration_ && cursorShown_ == screen.cursorVisible()) return {};

  std::string out;
  out.reserve(redrawAll ? 24 * 1024 : 256);
  if (cursorShown_) out += HIDE_CURSOR;  // no cursor flicker while cells change
  cursorShown_ = false;
  if (clearFirst) out += CLEAR_TERMINAL;
  fresh_ = false;
  repaint_ = false;
  size_ = size;
  shownGeneration_ = screen.generation();

  FrameWriter writer(out, colour_, size.columns);
  const int rows = std::min(SCREEN_ROWS, size.rows);
  const int columns = std::min(SCREEN_COLUMNS, size.columns);
  // The terminal's bottom-right cell, when the model covers it.
  const bool modelHasCorner = size.rows <= SCREEN_ROWS && size.columns <= SCREEN_COLUMNS;
  for (int row = 1; row <= rows; ++row) {
    const bool cornerRow = modelHasCorner && row == size.rows;
    const int lastColumn = cornerRow ? columns - 2 : columns;
    for (int column = 1; column <= lastColumn; ++column) {
      const Cell& cell = screen.cell(row, column);
      Cell& shown = shown_[row - 1][column - 1];
      if (!redrawAll && shown == cell) continue;
      writer.put(row, column, cell);
      shown = cell;
    }
    if (!cornerRow || columns < 2) continue;
    // The last two cells of the bottom row: the corner's character goes in
    // first one column to the left, a blank inserted before it moves it into
    // the corner, and its neighbour is written into the gap.
    const Cell& corner = screen.cell(row, columns);
    const Cell& beside = screen.cell(row, columns - 1);
    Cell& shownCorner = shown_[row - 1][columns - 1];
    Cell& shownBeside = shown_[row - 1][columns - 2];
    if (!redrawAll && shownCorner == corner && shownBeside == beside) continue;
    writer.put(row, columns - 1, corner);
    writer.moveTo(row, columns - 1);
    writer.raw(INSERT_BLANK);
    writer.put(row, columns - 1, beside);
    shownCorner = corner;
    shownBeside = beside;
  }

  const int cursorRow = std::min(screen.rawRow(), size.rows);
  const int cursorColumn = std::min({screen.rawColumn(), SCREEN_COLUMNS, size.columns});
  writer.moveTo(cursorRow, cursorColumn);
  if (screen.cursorVisible()) {
    out += SHOW_CURSOR;
    cursorShown_ = true;
  }
  return out;
}

std::string AnsiPainter::closing(const Screen& screen, TerminalSize size) {
  std::string out = frame(screen, size);
  out += RESET_ATTRIBUTES;
  appendPosition(out, std::min(screen.rawRow(), size.rows),
                 std::min({screen.rawColumn(), SCREEN_COLUMNS, size.columns}));
  // The shell that follows wants its cursor, whatever the program chose.
  out += SHOW_CURSOR;
  cursorShown_ = true;
  return out;
}

TerminalSettings TerminalSettings::detect(int outputFd, int inputFd) {
  TerminalSettings settings;
  settings.outputFd = outputFd;
  settings.inputFd = inputFd;
  settings.outputIsTerminal = isatty(outputFd) == 1;
  settings.inputIsTerminal = isatty(inputFd) == 1;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  settings.ansi = settings.outputIsTerminal && !dumb;
  const char* noColour = std::getenv("NO_COLOR");
  settings.colour = settings.ansi && (noColour == nullptr || noColour[0] == '\0');
  return settings;
}

Terminal::Terminal(TerminalSettings settings) : settings_(settings), painter_(settings.colour) {
  if (!settings_.ansi || !settings_.inputIsTerminal || !inForegroundOf(settings_.inputFd)) return;
  termios modes{};
  if (::tcgetattr(settings_.inputFd, &modes) != 0) return;
  savedModes_ = modes;
  modes.c_lflag &= static_cast<tcflag_t>(~ECHO);
  ::tcsetattr(settings_.inputFd, TCSANOW, &modes);
}

Terminal::~Terminal() { restoreModes(); }

bool Terminal::ownsKeyboard() const { return settings_.inputIsTerminal && inForegroundOf(settings_.inputFd); }

void Terminal::restoreModes() {
  if (!savedModes_) return;
  // Put into the background meanwhile: the terminal is the foreground's
  // now, and the shell that took it back has set the modes it wants.
  if (inForegroundOf(settings_.inputFd)) ::tcsetattr(settings_.inputFd, TCSANOW, &*savedModes_);
  savedModes_.reset();
}

TerminalSize Terminal::querySize(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) return TerminalSize{};
  return TerminalSize{window.ws_row, window.ws_col};
}

bool Terminal::frameDue() const {
  return settings_.ansi && std::chrono::steady_clock::now() - lastFrame_ >= FRAME_INTERVAL;
}

void Terminal::writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A terminal that stops the writes of the background (stty tostop)
    // holds the run until it is brought to the foreground: once a stop
    // signal came, nothing more is written there, so that the run ends.
    if (stopSignal() != 0 && writeWouldStop(settings_.outputFd)) return;
    const ssize_t written = ::write(settings_.outputFd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the screen is not worth a failed run
    done += static_cast<std::size_t>(written);
  }
}

void Terminal::draw(const Screen& screen) {
  if (!settings_.ansi || finished_) return;
  lastFrame_ = std::chrono::steady_clock::now();
  // The size is asked every frame: a resized window gets a full redraw.
  writeAll(painter_.frame(screen, querySize(settings_.outputFd)));
}

void Terminal::finish(const Screen& screen) {
  if (finished_) return;
  finished_ = true;
  restoreModes();
  if (settings_.ansi) {
    writeAll(painter_.closing(screen, querySize(settings_.outputFd)));
    return;
  }
  writeAll(renderPlain(screen));
}

std::string Terminal::renderPlain(const Screen& screen) {
  auto blank = [](std::uint8_t c) { return c == ' ' || c == 0 || c == 255; };
  std::string text;
  int lastRow = 0;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (!blank(screen.cell(row, column).character)) lastRow = row;
    }
  }
  for (int row = 1; row <= lastRow; ++row) {
    int end = SCREEN_COLUMNS;
    while (end > 0 && blank(screen.cell(row, end).character)) --end;
    for (int column = 1; column <= end; ++column) text += cp437Glyph(screen.cell(row, column).character);
    text += '\n';
  }
  return text;
}

namespace {

// Raw keyboard input for as long as the object lives: no line editing and no
// echo by the terminal, but signals kept, so that the interrupt key still
// raises SIGINT and a blocked read returns with EINTR. The saved modes come
// back in the destructor, on a normal return as on unwinding.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (!inForegroundOf(fd_) || ::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (active_ && inForegroundOf(fd_)) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> Terminal::readEditedLine(Screen& screen) {
  RawMode raw(settings_.inputFd);
  LineEditor editor(screen);
  draw(screen);
  for (;;) {
    if (typeahead_.empty()) {
      // A read of the background's stops the run until it is in the
      // foreground again; a stop signal that came before must not wait.
      if (stopSignal() != 0) return std::nullopt;
      char buffer[256];
      const ssize_t got = ::read(settings_.inputFd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        if (stopSignal() != 0) return std::nullopt;
        continue;
      }
      if (got <= 0) return editor.line();  // the terminal went away
      typeahead_.assign(buffer, static_cast<std::size_t>(got));
    }
    std::size_t used = 0;
    bool ended = false;
    while (used < typeahead_.size() && !ended) ended = editor.feed(static_cast<std::uint8_t>(typeahead_[used++]));
    typeahead_.erase(0, used);
    draw(screen);
    if (ended) return editor.line();
  }
}

std::optional<std::string> Terminal::readPlainLine() {
  // Whatever follows the line is left to the next reader of the same input
  // (a script may feed several runs from one file): a file is read a block
  // at a time and its position put back behind the line end; anything else,
  // a pipe or a device, gives one byte per read.
  struct stat status {};
  const bool isFile = ::fstat(settings_.inputFd, &status) == 0 && S_ISREG(status.st_mode);
  std::array<char, LineEditor::LONGEST_LINE + 1> block;
  std::string line;
  for (;;) {
    if (stopSignal() != 0) return line;
    const ssize_t got = ::read(settings_.inputFd, block.data(), isFile ? block.size() : 1);
    if (got < 0 && errno == EINTR) {
      if (stopSignal() != 0) return line;
      continue;
    }
    if (got <= 0) return line;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = block[static_cast<std::size_t>(i)];
      if (c == '\n') {
        if (isFile) ::lseek(settings_.inputFd, i + 1 - got, SEEK_CUR);
        return line;
      }
      if (c == '\r') continue;
      // Longer than any name the system takes: no use reading on.
      if (line.size() == LineEditor::LONGEST_LINE) return std::nullopt;
      line += c;
    }
  }
}

void Terminal::waitForKey() {
  typeahead_.clear();
  RawMode raw(settings_.inputFd);
  ::tcflush(settings_.inputFd, TCIFLUSH);
  // One key may come as several bytes (a cursor key); one read takes them
  // all, and what is left is flushed so that it does not reach the shell.
  char buffer[64];
  (void)::read(settings_.inputFd, buffer, sizeof buffer);
  ::tcflush(settings_.inputFd, TCIFLUSH);
}

}  // namespace zep
