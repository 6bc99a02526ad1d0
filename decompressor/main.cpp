// SPDX-License-Identifier: MIT
// zep-down: restores the file an archive holds.
#include "decompressor/decompressor_driver.h"
#include "shared/arguments/program_arguments.h"
#include "shared/console/program_entry.h"

int main(int argc, char** argv) {
  zep::ProgramArguments arguments(argc, argv);
  return zep::runProgram(arguments.count(), arguments.values(), zep::runDecompressor);
}
