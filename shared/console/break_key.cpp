// Signal handlers that set a flag, and the check that turns it into a stop.
#include "shared/console/break_key.h"

#include <csignal>

#include "shared/failure/failure.h"

namespace zep {
namespace {

// Written by the handlers, read by the flow: the one piece of state a signal
// handler may touch.
volatile std::sig_atomic_t pendingSignal = 0;
// Lock-free, so that a handler may store to it.
std::atomic<bool> cancelRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may raise the flag");

extern "C" void recordSignal(int signalNumber) {
  pendingSignal = signalNumber;
  cancelRaised.store(true, std::memory_order_relaxed);
}

}  // namespace

void installBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read for a key or a line returns with EINTR so
  // that the break is seen at once.
  action.sa_flags = 0;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

bool breakPending() { return pendingSignal != 0; }

void checkBreak() {
  const int signalNumber = pendingSignal;
  if (signalNumber == 0) return;
  if (signalNumber == SIGINT) throw RunStop{StopKind::Break, "*Break*", SIGINT};
  throw RunStop{StopKind::Terminate, "", signalNumber};
}

void clearBreak() {
  pendingSignal = 0;
  cancelRaised.store(false, std::memory_order_relaxed);
}

const std::atomic<bool>* breakFlag() { return &cancelRaised; }

}  // namespace zep
