// SPDX-License-Identifier: MIT
// Running a program in a tmux pane, reading the pane back, and replaying the
// recorded output through a small ANSI interpreter.
#include "tests/support/tmux_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shared/console/cp437.h"

namespace zep::test {
namespace {

// Bytes in the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t utf8Length(unsigned char lead) {
  // Continuation bytes (0x80 to 0xBF) and leads from 0xF8 up count as stray and come out as 1, so
  // a caller still moves forward on malformed input.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Splits the numbers of a control sequence at the semicolons. An omitted number becomes 0, so
// "1;;31" gives 1, 0, 31, while an empty text gives no values at all, which lets the callers tell
// "none given" from "0 given".
std::vector<int> splitParameters(const std::string& text) {
  std::vector<int> values;
  if (text.empty()) return values;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ';')) values.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  // getline yields no item after a final separator, so the omitted last number is added here: "1;"
  // gives 1, 0.
  if (!text.empty() && text.back() == ';') values.push_back(0);
  return values;
}

// ANSI colour order (red, green, yellow, blue, ...) to the text palette's
// (blue, green, cyan, red, ...); the exchange works both ways.
constexpr int PALETTE[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// SGR values applied to a cell's attributes, as xterm reads them; colours
// come out as palette numbers.
void applySgr(TermCell& attributes, const std::vector<int>& given, std::vector<std::string>* unknown) {
  // A sequence without numbers means a reset, the same as a single 0.
  std::vector<int> values = given.empty() ? std::vector<int>{0} : given;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      // This resets the glyph along with the colours; the callers set the glyph themselves after
      // copying the attributes into a cell.
      attributes = TermCell{};
    } else if (v == 1) {
      attributes.bold = true;
    } else if (v == 22) {
      attributes.bold = false;
    } else if (v == 5 || v == 6) {
      attributes.blink = true;
    } else if (v == 25) {
      attributes.blink = false;
    } else if (v >= 30 && v <= 37) {
      // For example 31, red, is PALETTE[1] = 4, the text palette's red.
      attributes.foreground = PALETTE[v - 30];
    } else if (v == 39) {
      attributes.foreground = DEFAULT_COLOUR;
    } else if (v >= 40 && v <= 47) {
      attributes.background = PALETTE[v - 40];
    } else if (v == 49) {
      attributes.background = DEFAULT_COLOUR;
    } else if (v >= 90 && v <= 97) {
      // The bright colours sit 8 above the plain ones: 91 gives PALETTE[1] + 8 = 12.
      attributes.foreground = PALETTE[v - 90] + 8;
    } else if (v >= 100 && v <= 107) {
      attributes.background = PALETTE[v - 100] + 8;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      // The first 16 of the 256 colours are the plain and bright ones in ANSI order, so they are
      // exchanged too: n = 9 gives PALETTE[1] + 8 = 12, the same as SGR 91. From 16 up the number
      // is kept as it is.
      const int n = values[i + 2];
      (v == 38 ? attributes.foreground : attributes.background) = n < 16 ? PALETTE[n % 8] + (n & 8) : n;
      // Steps over the 5 and the colour number; otherwise the 5 would be read next as blink.
      i += 2;
    } else if (unknown != nullptr) {
      unknown->push_back("SGR " + std::to_string(v));
    }
  }
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Command {
  int status = -1;
  std::string output;
};

// Runs a program found on PATH and collects its standard output. The parent closes its own copy of
// the write end before reading, or the end of the output would never be seen. It reads up to that
// end before waiting, because a child blocked on a full pipe would never exit.
Command runCommand(const std::vector<std::string>& arguments) {
  int outPipe[2];
  if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(outPipe[1], 1);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    // Standard input and standard error go to /dev/null, so the command cannot take the test's
    // input and its messages stay out of the collected output.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 2);
    }
    ::unsetenv("TMUX");  // a test run inside tmux still gets its own server
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execvp finds the end of the arguments by this null pointer. The strings are borrowed from
    // `arguments`, which stays alive until the exec.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  Command result;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(outPipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the output, reached once the last holder of the write end has closed it; a
    // read error other than an interruption ends the loop as well.
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(outPipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The shell's convention: an exit code as it is, 128 plus the number for a signal. A program
  // that could not be executed shows as 127, from the _exit in the child.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string trimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string describe(const TermCell& cell) {
  std::ostringstream out;
  out << "'" << cell.glyph << "' fg " << cell.foreground << " bg " << cell.background << (cell.blink ? " blink" : "")
      << (cell.bold ? " bold" : "");
  return out.str();
}

TermGrid::TermGrid(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

// Rows and columns count from 1 and are stored row after row: in a grid 80 columns wide, cell 2,3
// is at (2 - 1) * 80 + (3 - 1) = 82. A position outside throws, because a column too large would
// otherwise land silently in the next row.
std::size_t TermGrid::index(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(column) + " outside the grid");
  }
  return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
}

std::string TermGrid::rowText(int row) const {
  std::vector<std::string> glyphs;
  // Glyphs are gathered per cell rather than in one string, since a glyph may take several bytes.
  // Trailing cells that hold a space are dropped whatever their colours.
  for (int column = 1; column <= columns_; ++column) glyphs.push_back(at(row, column).glyph);
  while (!glyphs.empty() && glyphs.back() == " ") glyphs.pop_back();
  std::string text;
  for (const std::string& glyph : glyphs) text += glyph;
  return text;
}

// Builds the expected grid from a screen in memory. Only the area common to both is filled;
// further cells keep their defaults. The colours are taken over as palette numbers without an
// exchange, which is why applySgr converts its own to the same numbering.
TermGrid gridFromScreen(const Screen& screen, bool colour, int rows, int columns) {
  TermGrid grid(rows, columns);
  for (int row = 1; row <= rows && row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= columns && column <= SCREEN_COLUMNS; ++column) {
      const Cell& cell = screen.cell(row, column);
      TermCell& out = grid.at(row, column);
      out.glyph = std::string(cp437Glyph(cell.character));
      // Without `colour` the cells keep the default colours, while blink is still carried over.
      if (colour) {
        out.foreground = cell.attribute.foreground();
        out.background = cell.attribute.background();
      }
      out.blink = cell.attribute.blink();
    }
  }
  return grid;
}

// Returns an empty string when the grids agree, so a test can compare the result with "" and gets
// the report as its failure message. The cells in `ignore` are given as row and column, counted
// from 1.
std::string differences(const TermGrid& actual, const TermGrid& expected, const std::vector<std::pair<int, int>>& ignore) {
  if (actual.rows() != expected.rows() || actual.columns() != expected.columns()) {
    return "grid sizes differ: " + std::to_string(actual.rows()) + "x" + std::to_string(actual.columns()) + " vs " +
           std::to_string(expected.rows()) + "x" + std::to_string(expected.columns());
  }
  std::string report;
  int reported = 0;
  int total = 0;
  for (int row = 1; row <= actual.rows(); ++row) {
    for (int column = 1; column <= actual.columns(); ++column) {
      bool skipped = false;
      for (const auto& [r, c] : ignore) skipped = skipped || (r == row && c == column);
      if (skipped || actual.at(row, column) == expected.at(row, column)) continue;
      ++total;
      // Only the first 12 differing cells are spelled out, to keep the report readable; `total`
      // goes on counting the rest.
      if (reported++ < 12) {
        report += "row " + std::to_string(row) + " col " + std::to_string(column) + ": got " +
                  describe(actual.at(row, column)) + ", want " + describe(expected.at(row, column)) + "\n";
      }
    }
  }
  if (total > 0) report += std::to_string(total) + " cells differ\n";
  return report;
}

// Turns the text of capture-pane into a grid: one line for each row, with SGR sequences between
// the glyphs. There is no cursor movement to follow here, unlike in AnsiReplay. The attributes
// stay in force across line ends until a sequence changes them.
TermGrid parseCapture(const std::string& captured, int rows, int columns) {
  TermGrid grid(rows, columns);
  TermCell attributes;
  int row = 1;
  int column = 1;
  std::size_t i = 0;
  while (i < captured.size() && row <= rows) {
    const unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      ++row;
      column = 1;
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7e)) ++end;
      // Sequences other than SGR are stepped over without effect, and SGR values that applySgr
      // does not know are dropped, as no list is passed for them.
      if (end < captured.size() && captured[end] == 'm') {
        applySgr(attributes, splitParameters(captured.substr(i + 2, end - i - 2)), nullptr);
      }
      // When the sequence has no final byte, `end` is the size of the text, so this goes past it
      // and ends the outer loop.
      i = end + 1;
      continue;
    }
    // A character cut off at the end of the text is shortened to the bytes that are there.
    const std::size_t length = std::min(utf8Length(c), captured.size() - i);
    // Glyphs beyond the grid's width are dropped, but the column still counts on until the next
    // line end.
    if (column <= columns) {
      TermCell cell = attributes;
      cell.glyph = captured.substr(i, length);
      grid.at(row, column) = cell;
    }
    ++column;
    i += length;
  }
  return grid;
}

AnsiReplay::AnsiReplay(int rows, int columns) : grid_(rows, columns) {}

// Moves down one row and leaves the column alone; going back to column 1 is the carriage return's
// work. On the last row the content scrolls up instead, and `scrolls_` counts it.
void AnsiReplay::lineFeed() {
  if (row_ < grid_.rows()) {
    ++row_;
    return;
  }
  ++scrolls_;
  // Goes from the top down, so that each row is read before it is overwritten.
  for (int r = 1; r < grid_.rows(); ++r) {
    for (int c = 1; c <= grid_.columns(); ++c) grid_.at(r, c) = grid_.at(r + 1, c);
  }
  erase(grid_.rows(), 1, grid_.columns());
}

void AnsiReplay::put(const std::string& glyph) {
  if (column_ > grid_.columns()) {  // the wrap pending since the last column
    column_ = 1;
    lineFeed();
  }
  TermCell cell = current_;
  cell.glyph = glyph;
  grid_.at(row_, column_) = cell;
  // After the last column this leaves column_ one past the edge, 81 in a grid of 80, and the wrap
  // happens only when another glyph comes. A full last row therefore does not scroll by itself.
  // Code that uses column_ as a cell position must first bring it back to the grid's width.
  ++column_;
}

void AnsiReplay::erase(int row, int fromColumn, int toColumn) {
  // Erased cells take the background in force (as xterm does), nothing else.
  TermCell blank;
  blank.background = current_.background;
  // The range is cut to the grid's columns, so callers may pass ends outside it; an empty range
  // erases nothing.
  for (int c = std::max(1, fromColumn); c <= std::min(grid_.columns(), toColumn); ++c) grid_.at(row, c) = blank;
}

// Carries out one complete control sequence, given its final byte and the text between the bracket
// and that byte. What it does not know goes into unknown_ rather than being ignored, so a test can
// see that the replay did not follow the program fully.
void AnsiReplay::control(char final, const std::string& parameters) {
  const bool isPrivate = !parameters.empty() && parameters[0] == '?';
  const std::vector<int> values = splitParameters(isPrivate ? parameters.substr(1) : parameters);
  // Missing and 0 both give the fallback, as terminals read counts and positions: a cursor-up with
  // no number or with 0 moves one row.
  auto value = [&](std::size_t i, int fallback) {
    return i < values.size() && values[i] != 0 ? values[i] : fallback;
  };
  const int rows = grid_.rows();
  const int columns = grid_.columns();
  if (isPrivate) {
    // Private mode 25 is the cursor's visibility: h shows it, l hides it.
    if ((final == 'h' || final == 'l') && values.size() == 1 && values[0] == 25) {
      cursorVisible_ = final == 'h';
      return;
    }
    // A switch of the alternate screen, in either direction, is remembered and still reported as
    // unknown below, since the replay keeps a single grid.
    if ((final == 'h' || final == 'l') && !values.empty() && (values[0] == 1049 || values[0] == 47 || values[0] == 1047)) {
      alternateScreen_ = true;
    }
    unknown_.push_back("CSI " + parameters + final);
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      // Positions past the edge stop at the last row or column.
      row_ = std::min(rows, value(0, 1));
      column_ = std::min(columns, value(1, 1));
      return;
    case 'A':
      row_ = std::max(1, row_ - value(0, 1));
      // Bringing the column back to the grid drops a pending wrap, so the next glyph lands in the
      // last column instead of on a new row.
      column_ = std::min(column_, columns);
      return;
    case 'B':
      row_ = std::min(rows, row_ + value(0, 1));
      column_ = std::min(column_, columns);
      return;
    case 'C':
      column_ = std::min(columns, std::min(column_, columns) + value(0, 1));
      return;
    case 'D':
      column_ = std::max(1, std::min(column_, columns) - value(0, 1));
      return;
    case 'G':
      column_ = std::min(columns, value(0, 1));
      return;
    case 'd':
      row_ = std::min(rows, value(0, 1));
      return;
    case 'm':
      applySgr(current_, values, &unknown_);
      return;
    case '@': {  // insert blanks at the cursor; the row's last cells drop off
      const int at = std::min(column_, columns);
      // No more blanks than fit between the cursor and the edge.
      const int count = std::min(value(0, 1), columns - at + 1);
      // Copies from the right end leftwards, so that no cell is overwritten before it was moved.
      // With 80 columns, the cursor at 78 and a count of 2, cell 80 takes the glyph of 78, then 78
      // and 79 are blanked.
      for (int c = columns; c >= at + count; --c) grid_.at(row_, c) = grid_.at(row_, c - count);
      erase(row_, at, at + count - 1);
      column_ = at;
      return;
    }
    case 'K': {
      // Read directly and not through value(), because here 0 is a mode of its own: from the
      // cursor to the end. Mode 1 is up to and including the cursor, 2 the whole row.
      const int mode = values.empty() ? 0 : values[0];
      const int at = std::min(column_, columns);
      if (mode == 0) erase(row_, at, columns);
      if (mode == 1) erase(row_, 1, at);
      if (mode == 2) erase(row_, 1, columns);
      return;
    }
    case 'J': {
      // The same modes as for K, applied to the screen. Mode 3 is treated like 2, as no scrollback
      // is kept, and the cursor stays where it is.
      const int mode = values.empty() ? 0 : values[0];
      const int at = std::min(column_, columns);
      if (mode == 0) {
        erase(row_, at, columns);
        for (int r = row_ + 1; r <= rows; ++r) erase(r, 1, columns);
      } else if (mode == 1) {
        for (int r = 1; r < row_; ++r) erase(r, 1, columns);
        erase(row_, 1, at);
      } else if (mode == 2 || mode == 3) {
        for (int r = 1; r <= rows; ++r) erase(r, 1, columns);
      }
      return;
    }
    default:
      unknown_.push_back("CSI " + parameters + final);
  }
}

// Interprets a piece of output. A sequence or UTF-8 character cut off at the end of the piece is
// kept in pending_ and put before the next one, so the output may be split at any byte between
// calls.
void AnsiReplay::feed(const std::string& bytes) {
  std::string data = pending_ + bytes;
  pending_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == 0x1b) {
      if (i + 1 >= data.size()) {
        pending_ = data.substr(i);
        return;
      }
      // Escapes without a bracket are recorded and skipped as two bytes; whatever follows them is
      // read as ordinary output.
      if (data[i + 1] != '[') {
        unknown_.push_back(std::string("ESC ") + data[i + 1]);
        i += 2;
        continue;
      }
      std::size_t end = i + 2;
      while (end < data.size() && !(data[end] >= 0x40 && data[end] <= 0x7e)) ++end;
      if (end >= data.size()) {
        pending_ = data.substr(i);
        return;
      }
      control(data[end], data.substr(i + 2, end - i - 2));
      i = end + 1;
      continue;
    }
    if (c == '\r') {
      column_ = 1;
      ++i;
      continue;
    }
    if (c == '\n') {
      lineFeed();
      ++i;
      continue;
    }
    if (c == '\b') {
      // With a wrap pending the cursor counts as being on the last column, so with 80 columns a
      // backspace goes from 81 to 79.
      column_ = std::max(1, std::min(column_, grid_.columns()) - 1);
      ++i;
      continue;
    }
    // Other control bytes, tab and bell among them, are recorded and do not move the cursor.
    if (c < 0x20 || c == 0x7f) {
      unknown_.push_back("control " + std::to_string(c));
      ++i;
      continue;
    }
    const std::size_t length = utf8Length(c);
    if (i + length > data.size()) {
      pending_ = data.substr(i);
      return;
    }
    put(data.substr(i, length));
    i += length;
  }
}

TmuxScreen::TmuxScreen(const std::string& program, const TmuxRun& run) : rows_(run.rows), columns_(run.columns) {
  static std::atomic<int> counter{0};
  // A socket name of its own gives each object a separate tmux server, away from the user's and
  // from those of tests running at the same time; process id, counter and clock together keep the
  // names apart.
  socket_ = "zep-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
  // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a modifiable
  // string.
  std::string pattern = (std::filesystem::temp_directory_path() / "zep-tmux-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  scratch_ = pattern;
  {
    // The inner block closes the file, and so flushes it, before tmux is started to read it.
    std::ofstream config(scratch_ + "/tmux.conf");
    // No status line, and a program's end leaves its screen exactly as it
    // was: no "Pane is dead" line that would scroll it.
    config << "set -g status off\n"
              "set -g remain-on-exit on\n"
              "set -g remain-on-exit-format \"\"\n"
              "set -g default-size " << columns_ << "x" << rows_ << "\n";
  }
  // Creates the recording empty, so that it exists before the first byte arrives.
  std::ofstream(scratch_ + "/output").close();
  // A placeholder first, so that the recording is in place before the
  // program writes its first byte.
  tmux({"-f", scratch_ + "/tmux.conf", "new-session", "-d", "-s", "main", "-x", std::to_string(columns_), "-y",
        std::to_string(rows_), "--", "sleep", "1000000"});
  // tmux hands what the pane writes to this command, which appends it to the file. With exec the
  // shell is replaced by cat, leaving one process less between the pane and the recording.
  tmux({"pipe-pane", "-t", "main", "-o", "exec cat >> '" + scratch_ + "/output'"});
  // env runs the program itself (two or more words are not given to a shell
  // by tmux), with the environment the test asks for.
  std::vector<std::string> respawn = {"respawn-pane", "-k", "-t", "main"};
  respawn.push_back("-c");
  // An empty directory stands for the test's own current one.
  respawn.push_back(run.directory.empty() ? std::filesystem::current_path().string() : run.directory);
  respawn.push_back("--");
  respawn.push_back("/usr/bin/env");
  // The names to unset must come before the NAME=value entries, because env reads options only up
  // to the first operand.
  for (const std::string& name : run.unset) {
    respawn.push_back("-u");
    respawn.push_back(name);
  }
  for (const std::string& entry : run.environment) respawn.push_back(entry);
  respawn.push_back(program);
  for (const std::string& argument : run.arguments) respawn.push_back(argument);
  tmux(respawn);
}

TmuxScreen::~TmuxScreen() {
  // The server goes before the directory, since its recording still writes there. A failing status
  // is accepted, as the server may already be gone and a destructor must not throw for it.
  tmux({"kill-server"}, false);
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

std::string TmuxScreen::tmux(const std::vector<std::string>& arguments, bool mustSucceed) const {
  // -L selects this object's own server, and -u makes tmux treat the terminal as UTF-8.
  std::vector<std::string> command = {"tmux", "-u", "-L", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const Command result = runCommand(command);
  if (mustSucceed && result.status != 0) throw std::runtime_error("tmux " + arguments.front() + " failed");
  return result.output;
}

// Lets tmux expand a format such as #{cursor_y} for the pane and returns the value without its
// line end.
std::string TmuxScreen::query(const std::string& format) const {
  return trimLineEnd(tmux({"display-message", "-p", "-t", "main", format}));
}

// -l sends the text as it is, so a word like Enter is typed letter by letter, and the double dash
// lets the text begin with a hyphen. key() leaves out -l, so there the name is looked up as a key.
void TmuxScreen::type(const std::string& text) { tmux({"send-keys", "-t", "main", "-l", "--", text}); }

void TmuxScreen::key(const std::string& name) { tmux({"send-keys", "-t", "main", name}); }

int TmuxScreen::pid() const { return std::atoi(query("#{pane_pid}").c_str()); }

void TmuxScreen::signal(int signalNumber) {
  const int target = pid();
  // kill() with 0 or less would reach the test's own process group.
  if (target <= 0) throw std::runtime_error("no program in the pane");
  ::kill(target, signalNumber);
}

// The pane can read as dead (its terminal closed) a moment before tmux has
// collected the exit status; the run counts as ended once both are known.
bool TmuxScreen::exited() const { return exitStatus() >= 0; }

int TmuxScreen::exitStatus() const {
  // The three fields are told apart by the colons: "1:0:" is a normal exit with 0, "1::15" a death
  // by signal 15, returned as 143, and "1::" a dead pane whose status is not collected yet,
  // returned as -1, like a running one.
  const std::string dead = query("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}");
  if (dead.rfind("1:", 0) != 0) return -1;
  const std::size_t second = dead.find(':', 2);
  const std::string status = dead.substr(2, second - 2);
  const std::string signalText = dead.substr(second + 1);
  if (!status.empty()) return std::atoi(status.c_str());
  return signalText.empty() ? -1 : 128 + std::atoi(signalText.c_str());
}

// Returns false when the program has not ended by the deadline. After the end it waits further for
// the output to settle; that part is not covered by `timeout`, and true is returned even if the
// output never settles.
bool TmuxScreen::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int deadWithoutStatus = 0;
  while (!exited()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // tmux 3.3 now and then misses the SIGCHLD of a pane's program and leaves
    // it a zombie with no status; another SIGCHLD makes the server reap it.
    if (query("#{pane_dead}") == "1" && ++deadWithoutStatus % 5 == 0) {
      // #{pid} is the tmux server's process, not the program's, which is #{pane_pid}.
      const pid_t server = static_cast<pid_t>(std::atoi(query("#{pid}").c_str()));
      if (server > 0) ::kill(server, SIGCHLD);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // tmux may still be reading the last bytes from the pane, and the
  // recording trails what tmux has read (it goes through a pipe to another
  // process); a busy machine makes both late. Wait until the pane and the
  // replayed recording show the same text and both stand still. tmux may
  // see the program end before it reads a byte of its output, so an empty
  // recording counts as settled only at the end of the wait, and the rest
  // only after standing still for a few looks in a row.
  const auto settled = [this](const std::string& recorded, const TermGrid& shown) {
    AnsiReplay replayed(rows_, columns_);
    replayed.feed(recorded);
    for (int row = 1; row <= rows_; ++row) {
      // Only the text is compared here, not the colours: this decides whether the output has
      // arrived, not whether it is right.
      if (replayed.grid().rowText(row) != shown.rowText(row)) return false;
    }
    return true;
  };
  std::string recordedBefore = recordedOutput();
  TermGrid shownBefore = capture();
  int stillLooks = 0;
  // Up to 100 looks 20 ms apart, so at least 2 seconds pass before it gives up, plus the time the
  // tmux calls take.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string recordedNow = recordedOutput();
    TermGrid shownNow = capture();
    const bool still = recordedNow == recordedBefore && shownNow == shownBefore;
    // Any change in the recording or the pane starts the count again.
    stillLooks = still ? stillLooks + 1 : 0;
    if (stillLooks >= 3 && !recordedNow.empty() && settled(recordedNow, shownNow)) break;
    recordedBefore = std::move(recordedNow);
    shownBefore = std::move(shownNow);
  }
  return true;
}

bool TmuxScreen::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks before it checks the time, so even a zero timeout gives one look. The pane's rows are
    // separated by line ends, so a text that wraps onto the next row is not found.
    if (plainCapture().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TermGrid TmuxScreen::capture() const {
  // -e keeps the colours as escape sequences and -N the trailing spaces, whose background may
  // matter to a comparison.
  return parseCapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"}), rows_, columns_);
}

std::string TmuxScreen::plainCapture() const { return tmux({"capture-pane", "-p", "-t", "main"}); }

// tmux counts the cursor's position from 0, the grids from 1.
int TmuxScreen::cursorRow() const { return std::atoi(query("#{cursor_y}").c_str()) + 1; }

int TmuxScreen::cursorColumn() const { return std::atoi(query("#{cursor_x}").c_str()) + 1; }

// The lines in the pane's history, that is, those pushed off its top.
int TmuxScreen::scrolledLines() const { return std::atoi(query("#{history_size}").c_str()); }

std::string TmuxScreen::recordedOutput() const { return readWholeFile(scratch_ + "/output"); }

// Replays the recording from its first byte on a new grid, so calls do not affect each other.
// While the program runs, the result may trail the pane; after waitForExit both have normally
// settled.
AnsiReplay TmuxScreen::replay() const {
  AnsiReplay replayed(rows_, columns_);
  replayed.feed(recordedOutput());
  return replayed;
}

}  // namespace zep::test
