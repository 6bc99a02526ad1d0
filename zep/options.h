// SPDX-License-Identifier: MIT
// zep's command line, in the spelling of gzip, xz and zstd, parsed with
// getopt_long.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zep::cli {

enum class Mode { COMPRESS, RESTORE, TEST, LIST };

struct Options {
  Mode mode = Mode::COMPRESS;
  bool toStandardOutput = false;  // -c
  bool keep = false;              // -k
  bool force = false;             // -f
  bool quiet = false;             // -q
  bool verbose = false;           // -v
  bool json = false;              // --json, with -l
  std::optional<std::string> outputName;  // -o
  int jobs = 1;                   // -j
  // As given; "-" is standard input. Never empty: no name means "-".
  std::vector<std::string> files;
};

// The input file stays where it is: written to standard output, kept, or
// only read (-t, -l).
bool keepsInputs(const Options& options);

enum class CommandAction { RUN, HELP, VERSION, REFUSED };

struct CommandLine {
  CommandAction action = CommandAction::RUN;
  Options options;
  std::string problem;  // why it was refused
};

// `argv[0]` named "unzep" restores by default.
CommandLine parseCommandLine(int argc, char** argv);

std::string helpText();
std::string versionText();

}  // namespace zep::cli
