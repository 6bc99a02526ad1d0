// SPDX-License-Identifier: MIT
// A child without threads on a POSIX system: forked, switched to a user
// that runs nothing else here (nobody), and limited to one process of that
// user (RLIMIT_NPROC counts threads), which only root may do.
#include "tests/support/no_threads_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zep::test {
namespace {

// The exit statuses of the child.
constexpr int BODY_TRUE = 0;
constexpr int BODY_FALSE = 1;
constexpr int NO_LIMIT = 3;

}  // namespace

std::optional<bool> inChildWithoutThreads(const std::function<bool()>& body, std::string& whyNot) {
  if (::geteuid() != 0) {
    whyNot = "needs root to switch to a user with a process limit";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    whyNot = "fork failed";
    return std::nullopt;
  }
  if (child == 0) {
    const rlimit one{1, 1};
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(NO_LIMIT);
    ::_exit(body() ? BODY_TRUE : BODY_FALSE);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == NO_LIMIT) {
    whyNot = "the child could not be limited, or did not end by itself";
    return std::nullopt;
  }
  return WEXITSTATUS(status) == BODY_TRUE;
}

}  // namespace zep::test
