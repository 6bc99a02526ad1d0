// SPDX-License-Identifier: MIT
// ANSI drawing of the screen model, the plain text form, and keyboard input
// in raw mode with the terminal's modes restored on every way out.
#include "shared/console/terminal.h"

#include <algorithm>
#include <array>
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
  settings.outputIsTerminal = isTerminalDevice(outputFd);
  settings.inputIsTerminal = isTerminalDevice(inputFd);
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  settings.ansi = settings.outputIsTerminal && !dumb;
  const char* noColour = std::getenv("NO_COLOR");
  settings.colour = settings.ansi && (noColour == nullptr || noColour[0] == '\0');
  return settings;
}

Terminal::Terminal(TerminalSettings settings) : settings_(settings), painter_(settings.colour) {
  if (!settings_.ansi) return;
  if (!modes_.takeOutput(settings_.outputFd)) {
    settings_.ansi = false;
    settings_.colour = false;
    return;
  }
  if (settings_.inputIsTerminal && inForegroundOf(settings_.inputFd)) modes_.silenceKeyboard(settings_.inputFd);
}

Terminal::~Terminal() {
  modes_.restoreKeyboard();
  modes_.restoreOutput();
}

bool Terminal::ownsKeyboard() const { return settings_.inputIsTerminal && inForegroundOf(settings_.inputFd); }

TerminalSize Terminal::querySize(int fd) {
  const std::optional<DeviceSize> size = terminalDeviceSize(fd);
  return size ? TerminalSize{size->rows, size->columns} : TerminalSize{};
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
    const DeviceTransfer written = writeToDevice(settings_.outputFd, bytes.data() + done, bytes.size() - done);
    if (written.ended) return;  // the screen is not worth a failed run
    done += written.bytes;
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
  modes_.restoreKeyboard();
  writeAll(settings_.ansi ? painter_.closing(screen, querySize(settings_.outputFd)) : renderPlain(screen));
  modes_.restoreOutput();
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

std::optional<std::string> Terminal::readEditedLine(Screen& screen) {
  RawKeyboard raw(settings_.inputFd);
  LineEditor editor(screen);
  draw(screen);
  for (;;) {
    if (typeahead_.empty()) {
      // A read of the background's stops the run until it is in the
      // foreground again; a stop signal that came before must not wait.
      if (stopSignal() != 0) return std::nullopt;
      char buffer[256];
      const DeviceTransfer got = readKeys(settings_.inputFd, buffer, sizeof buffer);
      if (got.interrupted) {
        if (stopSignal() != 0) return std::nullopt;
        continue;
      }
      if (got.ended) return editor.line();  // the terminal went away
      typeahead_.assign(buffer, got.bytes);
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
  const bool isFile = isPlainFile(settings_.inputFd);
  std::array<char, LineEditor::LONGEST_LINE + 1> block;
  std::string line;
  for (;;) {
    if (stopSignal() != 0) return line;
    const DeviceTransfer got = readInput(settings_.inputFd, block.data(), isFile ? block.size() : 1);
    if (got.interrupted) {
      if (stopSignal() != 0) return line;
      continue;
    }
    if (got.ended) return line;
    for (std::size_t i = 0; i < got.bytes; ++i) {
      const char c = block[i];
      if (c == '\n') {
        if (isFile) movePosition(settings_.inputFd, static_cast<std::int64_t>(i + 1) - static_cast<std::int64_t>(got.bytes));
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
  waitForKeyPress(settings_.inputFd);
}

}  // namespace zep
