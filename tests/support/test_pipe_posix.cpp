// SPDX-License-Identifier: MIT
// The test's pipe on a POSIX system.
#include "tests/support/test_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace zep::test {

PipeEnds makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return PipeEnds{File(ends[0], "pipe"), File(ends[1], "pipe")};
}

}  // namespace zep::test
