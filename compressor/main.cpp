// SPDX-License-Identifier: MIT
// zep-up: compresses the file its command tail names.
#include "compressor/compressor_driver.h"
#include "shared/arguments/program_arguments.h"
#include "shared/console/program_entry.h"

int main(int argc, char** argv) {
  zep::ProgramArguments arguments(argc, argv);
  return zep::runProgram(arguments.count(), arguments.values(), zep::runCompressor);
}
