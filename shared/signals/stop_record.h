// SPDX-License-Identifier: MIT
// What a stop signal's handler does, for the platform files that install
// the handlers (stop_signals_posix.cpp, stop_signals_windows.cpp): it
// remembers the first signal, raises the cancel flag and calls the stop
// hook; only what a signal handler may do.
#pragma once

namespace zep {

extern "C" void recordStop(int signalNumber);

}  // namespace zep
