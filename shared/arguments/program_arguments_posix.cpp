// SPDX-License-Identifier: MIT
// POSIX's arguments are bytes already, UTF-8 where the user's names are.
#include "shared/arguments/program_arguments.h"

namespace zep {

std::vector<std::string> systemArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace zep
