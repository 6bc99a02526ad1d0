// The break key (SIGINT) and the termination signals (SIGTERM, SIGHUP): the
// handlers only raise the cancel flag that the library and the jobs look at,
// and remember the signal; the job that is running removes its partial
// output and the program exits 130, or 128 + the signal's number.
#pragma once

#include <atomic>

namespace zep::cli {

void installStopHandlers();
const std::atomic<bool>& cancelFlag();
// The signal that stopped the run, or 0.
int stopSignal();
int stopExitStatus();

// For a thread that works beside the main one: the stop signals go to the
// main thread instead, so that a read it waits in is broken by them.
void blockStopSignalsInThisThread();

}  // namespace zep::cli
