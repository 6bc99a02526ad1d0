// SPDX-License-Identifier: MIT
// A child without threads on Windows: there is none, since Windows limits
// a job's processes but never a process's threads.
#include "tests/support/no_threads_child.h"

namespace zep::test {

std::optional<bool> inChildWithoutThreads(const std::function<bool()>&, std::string& whyNot) {
  whyNot = "Windows has no limit on a process's threads";
  return std::nullopt;
}

}  // namespace zep::test
