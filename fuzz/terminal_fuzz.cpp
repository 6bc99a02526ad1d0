// The terminal layer drawing a screen the fuzzer paints: text, numbers,
// characters echoed past the row's end, colours, cursor moves, clears and
// scrolling, with frames drawn in between on terminals of any size from one
// cell up, a size change now and then. Replayed through the tests' small
// ANSI interpreter, every frame leaves the terminal showing the model in its
// top-left corner; nothing scrolls the terminal, no unknown sequence is sent,
// and the closing frame resets the attributes and shows the cursor where the
// model has it. The plain text of the screen has at most one line per row
// and no trailing blanks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  require(std::count(plain.begin(), plain.end(), '\n') <= zep::SCREEN_ROWS);
  for (std::size_t end = plain.find('\n'); end != std::string::npos; end = plain.find('\n', end + 1)) {
    require(end == 0 || plain[end - 1] != ' ');
  }
  return 0;
}
