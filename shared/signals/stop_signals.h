// SPDX-License-Identifier: MIT
// The stop signals (the break key SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT,
// SIGXCPU), for every program: the handlers only remember the first signal
// and raise the cancel flag that the library's passes look at; the flow that
// is running turns it into its own way of stopping (a screen's "*Break*",
// a job that removes its partial output) and the program exits 130, or
// 128 + the signal's number.
#pragma once

#include <atomic>

namespace zep {

// What a write to a pipe or terminal that nobody reads any more does.
enum class BrokenPipe {
  STOPS,        // SIGPIPE is a stop signal like the others
  FAILS_WRITE,  // SIGPIPE is ignored: the write fails, as on a full disk
};

// No SA_RESTART: a read that waits for a key, a line or a pipe returns with
// EINTR, so that the stop is seen at once. SIGXFSZ is ignored so that a file
// size limit shows up as a failed write ("Disk full") rather than the end.
// A stop signal that the caller left ignored keeps being ignored.
void installStopHandlers(BrokenPipe brokenPipe);
// Called by the handlers once they have raised the flag, for a flag of the
// library's own (zep_options_cancel): only what a signal handler may do.
void setStopHook(void (*hook)());
// Raised by the handlers, lowered by clearStopSignal: the runs' cancel flag.
const std::atomic<bool>& cancelFlag();
// The signal that stopped the run, or 0.
int stopSignal();
int stopExitStatus();
// Forgets a stop that has been dealt with.
void clearStopSignal();

// For a thread that works beside the main one: the stop signals go to the
// main thread instead, so that a read it waits in is broken by them.
void blockStopSignalsInThisThread();

}  // namespace zep
