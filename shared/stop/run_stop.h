// SPDX-License-Identifier: MIT
// The one way a run of the screen programs ends early. Every failure the
// programs do not test for, a fault the library returns and a stop signal
// become a RunStop thrown from where they are noticed; the program's guard
// (console.h) catches it once, so that files owned by the run are cleaned up
// by their destructors on the way out.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "stages.h"

namespace zep {

enum class StopKind {
  Error,      // stopWithError: message, key wait, exit status 1
  Break,      // the break key: "*Break*", key wait, exit status 130
  Terminate,  // any other stop signal: no screen text, exit status 128 + signal
};

struct RunStop {
  StopKind kind = StopKind::Error;
  std::string message;
  int signalNumber = 0;
};

inline constexpr int EXIT_FINISHED = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_BREAK = 130;

[[noreturn]] void stopWithError(std::string message);
// The message for a failed system call, by its errno value.
std::string messageForErrno(int error);
[[noreturn]] void stopWithErrno(int error);

// Throws the RunStop for a stop signal that came (stop_signals.h); does
// nothing otherwise. The flow looks between its steps.
void checkStopSignal();

// Nothing for an ok result. An I/O fault stops with the message for its
// errno, a cancel with the stop for the signal that raised it (the break
// key's "*Break*"), every other fault with its faultMessage.
void stopOnFault(const Result& result);

// The program's code that a library call runs (a callback a stage is given)
// does not let a RunStop out into the library's frames: held here, the
// callback tells the stage CANCELLED, the stage returns, and the program
// throws the stop again once the call is over (throwHeld), the one it held
// rather than the stage's fault.
class HeldStop {
 public:
  // Runs `step`, which returns a Result; a RunStop it throws is held.
  template <typename Step>
  Result hold(Step&& step) {
    try {
      return step();
    } catch (RunStop& stop) {
      if (!held_) held_ = std::move(stop);
      return Result{Fault::CANCELLED, 0};
    }
  }
  // Throws the stop held, if one was.
  void throwHeld() {
    if (held_) throw RunStop(std::move(*held_));
  }

 private:
  std::optional<RunStop> held_;
};

}  // namespace zep
