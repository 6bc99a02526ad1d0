// SPDX-License-Identifier: MIT
// The flag the stop signals raise and the signal that stopped the run; the
// handlers are the system's (stop_signals_posix.cpp, stop_signals_windows.cpp).
#include "shared/signals/stop_signals.h"

#include "shared/signals/stop_record.h"

namespace zep {
namespace {

// Lock-free, so that a handler may touch them.
std::atomic<bool> cancelRaised{false};
std::atomic<int> signalSeen{0};
std::atomic<void (*)()> stopHook{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

}  // namespace

extern "C" void recordStop(int signalNumber) {
  int none = 0;
  signalSeen.compare_exchange_strong(none, signalNumber);
  cancelRaised.store(true);
  if (void (*hook)() = stopHook.load(); hook != nullptr) hook();
}

void setStopHook(void (*hook)()) { stopHook.store(hook); }

const std::atomic<bool>& cancelFlag() { return cancelRaised; }

int stopSignal() { return signalSeen.load(); }

int stopExitStatus() { return 128 + stopSignal(); }

void clearStopSignal() {
  signalSeen.store(0);
  cancelRaised.store(false);
}

}  // namespace zep
