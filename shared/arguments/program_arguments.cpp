// SPDX-License-Identifier: MIT
// The arguments held as strings, with the argv over them.
#include "shared/arguments/program_arguments.h"

namespace zep {

ProgramArguments::ProgramArguments(int argc, char** argv) : texts_(systemArguments(argc, argv)) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace zep
