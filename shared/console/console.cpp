// SPDX-License-Identifier: MIT
// readLine, the failure report and the run guard.
#include "shared/console/console.h"

#include <new>
#include <system_error>

#include "shared/signals/stop_signals.h"
#include "shared/console/cp437.h"
#include "shared/stop/run_stop.h"
#include "shared/console/line_editor.h"
#include "shared/console/line_parse.h"

namespace zep {

Console::Console(TerminalSettings settings) : terminal_(settings) {}

bool Console::interactive() const { return terminal_.settings().outputIsTerminal && terminal_.ownsKeyboard(); }

std::string Console::readLine(std::string_view prompt) {
  for (;;) {
    screen.writeText(prompt, false);
    present();
    std::string typed;
    bool edited = false;
    // Raw-mode editing only where the screen is drawn live; a terminal whose
    // output goes elsewhere (or TERM=dumb) keeps its own echo and editing.
    if (terminal_.ownsKeyboard() && terminal_.settings().ansi) {
      std::optional<std::string> line = terminal_.readEditedLine(screen);
      checkStopSignal();
      typed = line.value_or(std::string());
      edited = true;
    } else {
      const std::optional<std::string> line = terminal_.readPlainLine();
      checkStopSignal();
      if (!line) {
        stopWithError("Answer too long: a file name has at most " + std::to_string(LineEditor::LONGEST_LINE) +
                      " bytes");
      }
      typed = *line;
      for (char c : typed) screen.putCharacter(static_cast<std::uint8_t>(c));
    }
    screen.newRow();
    if (std::optional<std::string> answer = parseTypedLine(typed)) return edited ? utf8FromCp437(*answer) : *answer;
    screen.newRow();
    screen.writeText("Redo from start", true);
  }
}

void Console::waitForAnyKey() {
  present();
  terminal_.waitForKey();
}

namespace {

int reportStop(Console& console, const RunStop& stop) {
  if (stop.kind == StopKind::Terminate) return 128 + stop.signalNumber;
  clearStopSignal();
  if (stop.kind == StopKind::Break) {
    console.terminal().redrawAll();
    console.writeText(stop.message, false);
  } else {
    console.screen.newRow();
    console.writeText(stop.message, true);
  }
  if (console.interactive()) {
    console.screen.newRow();
    console.writeText("Hit any key to return to system", false);
    console.waitForAnyKey();
    console.screen.newRow();
  }
  return stop.kind == StopKind::Break ? EXIT_BREAK : EXIT_FAILED;
}

}  // namespace

int runGuarded(Console& console, const std::function<int(Console&)>& body) {
  int status = EXIT_FAILED;
  try {
    try {
      status = body(console);
    } catch (const std::bad_alloc&) {
      stopWithError("Out of memory");
    } catch (const std::system_error& failure) {
      // A system resource refused where the run had no way round it (the
      // threads have one: they are done without).
      stopWithErrno(failure.code().value());
    }
  } catch (const RunStop& stop) {
    try {
      status = reportStop(console, stop);
    } catch (const RunStop&) {
      // A second stop while reporting the first (a break during the key
      // wait) ends the run with the first one's status.
      console.terminal().redrawAll();
      status = stop.kind == StopKind::Break ? EXIT_BREAK : EXIT_FAILED;
    }
  }
  console.finish();
  return status;
}

}  // namespace zep
