// SPDX-License-Identifier: MIT
// A pipe whose two ends the test holds, not inherited by the programs it
// starts and carrying bytes untranslated: one implementation per system
// (test_pipe_posix.cpp, _windows.cpp, chosen by the build).
#pragma once

#include "common/file.h"

namespace zep::test {

struct PipeEnds {
  File reader;
  File writer;
};

// Throws std::runtime_error when the system gives no pipe.
PipeEnds makePipe();

}  // namespace zep::test
