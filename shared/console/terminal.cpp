// ANSI drawing of the screen model, the plain text form, and keyboard input.
#include "shared/console/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared/console/cp437.h"

namespace zep {
namespace {

constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(33);

void appendSgr(std::string& out, Attribute attribute, bool colour) {
  out += "\x1b[0";
  if (colour) {
    const int fg = attribute.foreground();
    out += fg < 8 ? ";3" : ";9";
    out += static_cast<char>('0' + fg % 8);
    out += ";4";
    out += static_cast<char>('0' + attribute.background());
  }
  if (attribute.blink()) out += ";5";
  out += 'm';
}

void appendPosition(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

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

Terminal::Terminal(TerminalSettings settings) : settings_(settings) {}

Terminal::~Terminal() = default;

bool Terminal::frameDue() const {
  return settings_.ansi && std::chrono::steady_clock::now() - lastFrame_ >= FRAME_INTERVAL;
}

void Terminal::writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(settings_.outputFd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the screen is not worth a failed run
    done += static_cast<std::size_t>(written);
  }
}

void Terminal::draw(const Screen& screen) {
  if (!settings_.ansi) return;
  lastFrame_ = std::chrono::steady_clock::now();
  if (anythingDrawn_ && screen.generation() == drawnGeneration_) return;
  std::string out;
  out.reserve(16 * 1024);
  out += "\x1b[?25l";  // no cursor flicker while cells change
  Attribute current{0xFF};
  bool attributeKnown = false;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    int nextColumn = -1;  // where the terminal's cursor stands after the last cell written
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const Cell& cell = screen.cell(row, column);
      Cell& old = drawn_[row - 1][column - 1];
      if (anythingDrawn_ && old == cell) continue;
      // Column 80 of row 25 is never written, so the terminal never scrolls.
      if (row == SCREEN_ROWS && column == SCREEN_COLUMNS) continue;
      if (nextColumn != column) appendPosition(out, row, column);
      if (!attributeKnown || !(current == cell.attribute)) {
        appendSgr(out, cell.attribute, settings_.colour);
        current = cell.attribute;
        attributeKnown = true;
      }
      out += cp437Glyph(cell.character);
      old = cell;
      nextColumn = column + 1;
    }
  }
  anythingDrawn_ = true;
  drawnGeneration_ = screen.generation();
  const int row = screen.rawRow();
  const int column = screen.rawColumn() > SCREEN_COLUMNS ? SCREEN_COLUMNS : screen.rawColumn();
  appendPosition(out, row, column);
  if (screen.cursorVisible()) out += "\x1b[?25h";
  writeAll(out);
}

void Terminal::finish(const Screen& screen) {
  if (finished_) return;
  finished_ = true;
  if (settings_.ansi) {
    drawnGeneration_ = ~std::uint64_t{0};
    draw(screen);
    writeAll("\x1b[0m\x1b[?25h");
    return;
  }
  writeAll(renderPlain(screen));
}

std::string Terminal::renderPlain(const Screen& screen) {
  std::string text;
  int lastRow = 0;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const std::uint8_t c = screen.cell(row, column).character;
      if (c != ' ' && c != 0 && c != 255) lastRow = row;
    }
  }
  for (int row = 1; row <= lastRow; ++row) {
    std::string line;
    int end = SCREEN_COLUMNS;
    while (end > 0) {
      const std::uint8_t c = screen.cell(row, end).character;
      if (c != ' ' && c != 0 && c != 255) break;
      --end;
    }
    for (int column = 1; column <= end; ++column) line += cp437Glyph(screen.cell(row, column).character);
    text += line;
    text += '\n';
  }
  return text;
}

std::optional<std::string> Terminal::readEditedLine(Screen& screen) {
  // Plain canonical-mode reading; the terminal does the editing.
  std::string line;
  char c;
  for (;;) {
    const ssize_t got = ::read(settings_.inputFd, &c, 1);
    if (got < 0 && errno == EINTR) return std::nullopt;
    if (got <= 0 || c == '\n') break;
    line += c;
    screen.putCharacter(static_cast<std::uint8_t>(c));
  }
  return line;
}

std::string Terminal::readPlainLine() {
  std::string line;
  char c;
  for (;;) {
    const ssize_t got = ::read(settings_.inputFd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    if (c == '\r') continue;
    line += c;
  }
  return line;
}

void Terminal::waitForKey() {
  termios saved{};
  if (tcgetattr(settings_.inputFd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(settings_.inputFd, TCSANOW, &raw);
  tcflush(settings_.inputFd, TCIFLUSH);
  char c;
  (void)::read(settings_.inputFd, &c, 1);
  tcsetattr(settings_.inputFd, TCSANOW, &saved);
}

}  // namespace zep
