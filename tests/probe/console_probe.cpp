// SPDX-License-Identifier: MIT
// A small console program for the end-to-end tests of line input: it paints
// a cleared screen, asks for one line through the console and shows what it
// got (its length, and the text itself when short).
#include <string>

#include "shared/signals/stop_signals.h"
#include "shared/console/console.h"

int main() {
  zep::installStopHandlers(zep::BrokenPipe::FAILS_WRITE);
  zep::Console console;
  return zep::runGuarded(console, [](zep::Console& c) {
    c.showCursor();
    c.setColor(17, 7);
    c.clearScreen();
    c.setColor(14);
    const std::string answer = c.readLine(" Enter Original Filename:");
    c.setColor(15);
    c.writeNumber(static_cast<std::int32_t>(answer.size()));
    if (answer.size() < 60) c.writeText("[" + answer + "]", true);
    return 0;
  });
}
