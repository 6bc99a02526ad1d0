// SPDX-License-Identifier: MIT
// The program's arguments as UTF-8, taken once at the start by all three
// programs' main. POSIX hands them over as the bytes they are; on Windows
// main's argv is in the console's code page, which cannot hold most names,
// so they are taken from the wide command line (GetCommandLineW and
// CommandLineToArgvW) and converted.
#pragma once

#include <string>
#include <vector>

namespace zep {

class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int count() const { return static_cast<int>(texts_.size()); }
  // argv as main has it: count() strings and a null pointer after them,
  // which getopt may reorder.
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// The arguments in the system's own form, for the constructor: on Windows
// from the wide command line, else argv's.
std::vector<std::string> systemArguments(int argc, char** argv);

}  // namespace zep
