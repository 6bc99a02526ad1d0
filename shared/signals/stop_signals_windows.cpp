// SPDX-License-Identifier: MIT
// The stop signals on Windows: the console's Ctrl-C and Ctrl-Break, through
// SetConsoleCtrlHandler, stop the run as SIGINT does on POSIX (the same
// clean-up, exit status 130). Windows has no other signal of the kind: a
// reader that went away fails the write (EPIPE), and a file size limit does
// not exist.
#include <windows.h>
#include <signal.h>

#include "shared/signals/stop_record.h"
#include "shared/signals/stop_signals.h"

namespace zep {
namespace {

// Called on a thread of its own that the system starts for the event.
// TRUE: the event is the program's, which then ends through its own
// clean-up instead of at once.
BOOL WINAPI consoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  recordStop(SIGINT);
  return TRUE;
}

}  // namespace

void installStopHandlers(BrokenPipe /*brokenPipe*/) { ::SetConsoleCtrlHandler(consoleEvent, TRUE); }

// The events come on a thread of their own, never into another one's wait.
void blockStopSignalsInThisThread() {}

}  // namespace zep
