// The stop signals as the screens take them: the check that turns a
// pending one into the run's stop.
#include "shared/console/break_key.h"

#include <csignal>

#include "shared/failure/failure.h"
#include "shared/signals/stop_signals.h"

namespace zep {

void installBreakHandlers() {
  installStopHandlers();
  // A terminal that went away shows up as a failed write, as a full disk does.
  std::signal(SIGPIPE, SIG_IGN);
}

bool breakPending() { return stopSignal() != 0; }

void checkBreak() {
  const int signalNumber = stopSignal();
  if (signalNumber == 0) return;
  if (signalNumber == SIGINT) throw RunStop{StopKind::Break, "*Break*", SIGINT};
  throw RunStop{StopKind::Terminate, "", signalNumber};
}

void clearBreak() { clearStopSignal(); }

const std::atomic<bool>* breakFlag() { return &cancelFlag(); }

}  // namespace zep
