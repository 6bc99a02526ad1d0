// The one way a run of the programs ends early. Every failure the programs do
// not test for, the break key and a termination signal become a RunStop
// thrown from where
// they are noticed; the program's guard (console.h) catches it once, so that
// files owned by the run are cleaned up by their destructors on the way out.
#pragma once

#include <string>

namespace zep {

enum class StopKind {
  Error,      // stopWithError: message, key wait, exit status 1
  Break,      // the break key: "*Break*", key wait, exit status 130
  Terminate,  // SIGTERM or SIGHUP: no screen text, exit status 128 + signal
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

// A checked table index: outside 0..size-1 the run ends with
// "Subscript out of range" instead of touching memory outside the table.
template <typename Table>
inline auto& at(Table& table, long index) {
  if (index < 0 || static_cast<unsigned long>(index) >= table.size()) {
    stopWithError("Subscript out of range");
  }
  return table[static_cast<std::size_t>(index)];
}

}  // namespace zep
