// SPDX-License-Identifier: MIT
// zep-up: compresses the file its command tail names.
#include "compressor/compressor_driver.h"
#include "shared/console/program_entry.h"

int main(int argc, char** argv) { return zep::runProgram(argc, argv, zep::runCompressor); }
