// SPDX-License-Identifier: MIT
// A new directory of the tests' own under the system's temporary directory,
// that no one else can have made or entered first: one implementation per
// system (scratch_directory_posix.cpp, _windows.cpp, chosen by the build).
#pragma once

#include <string>

namespace zep::test {

// Its path; throws std::runtime_error when none can be made.
std::string newScratchDirectory();

}  // namespace zep::test
