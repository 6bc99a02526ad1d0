// SPDX-License-Identifier: MIT
// How a test sees a run end early: the stop a step ended with, or none when
// it ran to its end. Every test that expects (or rules out) a stop asks here,
// so how a stop reaches the caller is known in this one place.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "shared/stop/run_stop.h"
#include "common/results.h"

namespace zep::test {

struct SeenStop {
  StopKind kind = StopKind::Error;
  std::string message;
};

// Runs `step` (a callable taking nothing). A step of the core returns a
// Result, and a fault in it stops the run as the programs stop it; any
// other result is dropped.
template <typename Step>
std::optional<SeenStop> stopOf(Step&& step) {
  try {
    if constexpr (std::is_same_v<std::invoke_result_t<Step>, Result>) {
      stopOnFault(std::forward<Step>(step)());
    } else {
      std::forward<Step>(step)();
    }
  } catch (const RunStop& stop) {
    return SeenStop{stop.kind, stop.message};
  }
  return std::nullopt;
}

// The message of the stop `step` ended with; nothing when it ran through.
template <typename Step>
std::optional<std::string> stopMessageOf(Step&& step) {
  std::optional<SeenStop> stop = stopOf(std::forward<Step>(step));
  if (!stop) return std::nullopt;
  return std::move(stop->message);
}

}  // namespace zep::test
