// SPDX-License-Identifier: MIT
// The stop signals' handlers on POSIX: sigaction without SA_RESTART.
#include <pthread.h>
#include <signal.h>

#include <array>

#include "shared/signals/stop_record.h"
#include "shared/signals/stop_signals.h"

namespace zep {
namespace {

// Every signal whose default would end the run on the spot, leaving its
// temporary files: a reader of standard output that went away (SIGPIPE,
// where the program does not take it as a failed write), a quit key and a
// spent CPU limit end it through the same clean-up.
constexpr std::array<int, 6> STOP_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU};

// A signal the run was started with ignored stays so: the caller asked for
// the run to go on through it (nohup's SIGHUP, SIGINT of a job a shell
// without job control starts in the background).
bool ignoredByCaller(int signalNumber) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void installStopHandlers(BrokenPipe brokenPipe) {
  struct sigaction action {};
  action.sa_handler = recordStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signalNumber : STOP_SIGNALS) {
    if (!ignoredByCaller(signalNumber)) sigaction(signalNumber, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
  if (brokenPipe == BrokenPipe::FAILS_WRITE) signal(SIGPIPE, SIG_IGN);
}

void blockStopSignalsInThisThread() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signalNumber : STOP_SIGNALS) sigaddset(&stops, signalNumber);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

}  // namespace zep
