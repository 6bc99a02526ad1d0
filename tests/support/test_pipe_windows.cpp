// SPDX-License-Identifier: MIT
// The test's pipe on Windows: the C runtime's, on an anonymous pipe.
#include "tests/support/test_pipe.h"

#include <fcntl.h>
#include <io.h>

#include <stdexcept>

namespace zep::test {

// The pipe's buffer: room for the small archives a test writes at once.
constexpr unsigned PIPE_BYTES = 1u << 16;

PipeEnds makePipe() {
  int ends[2];
  if (::_pipe(ends, PIPE_BYTES, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("_pipe failed");
  return PipeEnds{File(ends[0], "pipe"), File(ends[1], "pipe")};
}

}  // namespace zep::test
