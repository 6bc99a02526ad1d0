// SPDX-License-Identifier: MIT
// zep-down: restores the file an archive holds.
#include "decompressor/decompressor_driver.h"
#include "shared/console/program_entry.h"

int main(int argc, char** argv) { return zep::runProgram(argc, argv, zep::runDecompressor); }
