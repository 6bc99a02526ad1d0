// SPDX-License-Identifier: MIT
// The options, their checks, and the help and version texts.
#include "zep/options.h"

#include <getopt.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "shared/files/name_rules.h"
#include "zep/names.h"
#include "zep/system_calls.h"
#include "zep/zep.hpp"

namespace zep::cli {
namespace {

// Turns argv into a CommandLine: an action, the options and, when refused, the reason.
// parseCommandLine lets getopt_long walk the two option tables, gathers -d, -t and -l as flags,
// and settles the mode only after the scan, so their order does not matter. Operands and "-o -"
// are then put in their final form before problemOf checks the combinations. JSON_OPTION lies
// above every char value, so it cannot collide with a short option's letter.
constexpr int JSON_OPTION = 1000;

// The last entry, all zero, ends the table for getopt_long.
constexpr std::array<option, 16> LONG_OPTIONS = {{
    {"decompress", no_argument, nullptr, 'd'},
    {"uncompress", no_argument, nullptr, 'd'},
    {"stdout", no_argument, nullptr, 'c'},
    {"to-stdout", no_argument, nullptr, 'c'},
    {"output", required_argument, nullptr, 'o'},
    {"keep", no_argument, nullptr, 'k'},
    {"force", no_argument, nullptr, 'f'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, JSON_OPTION},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};
// The leading ':' has a missing argument reported apart from an unknown option.
constexpr const char* SHORT_OPTIONS = ":dco:kftlj:qvhV";

// strtol reports overflow only through errno, which a success leaves untouched, hence the reset
// before the call. "4x" fails because `end` stops at the x, an empty text because `end` never
// moves. The INT_MAX test keeps the cast from changing the value where long is wider than int.
std::optional<int> jobCount(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// What no single option can tell: the combinations that make no sense.
std::string problemOf(const Options& options) {
  // The first problem found is the one told. The mode, the files and the "-o -" rewrite must be
  // settled before this runs.
  const bool writes = options.mode == Mode::COMPRESS || options.mode == Mode::RESTORE;
  if (options.json && options.mode != Mode::LIST) return "--json goes with -l";
  if (options.outputName && !writes) return "-o names an output; -t and -l write none";
  if (options.outputName && options.toStandardOutput) return "-o and -c both name the output";
  if (options.outputName && options.files.size() > 1) return "-o names the output of one file only";
  if (options.outputName && options.outputName->empty()) return "-o needs a name";
  return {};
}

}  // namespace

// -o alone does not count here, nor does reading from "-"; only the flags and the mode decide.
bool keepsInputs(const Options& options) {
  return options.keep || options.toStandardOutput || options.mode == Mode::TEST || options.mode == Mode::LIST;
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  Options& options = line.options;
  // Only the last component counts, so "/usr/bin/unzep" restores by default. argv[0] may be
  // missing, as argc can be 0.
  const std::string program = argc > 0 ? splitPath(argv[0]).base : std::string("zep");
  const bool suffixed = *PROGRAM_SUFFIX != '\0';
  bool restoring = program == "unzep" || (suffixed && equalIgnoringCase(program, std::string("unzep") + PROGRAM_SUFFIX));
  bool testing = false;
  bool listing = false;

  // In GNU getopt, 0 rather than 1 also resets its hidden state, such as the place within a
  // cluster like -dk.
  optind = 0;  // a fresh scan, also when called again
  opterr = 0;  // the problems are told below, with the program's own name
  for (;;) {
    const int option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS.data(), nullptr);
    if (option == -1) break;
    switch (option) {
      case 'd': restoring = true; break;
      case 'c': options.toStandardOutput = true; break;
      case 'o': options.outputName = optarg; break;
      case 'k': options.keep = true; break;
      case 'f': options.force = true; break;
      case 't': testing = true; break;
      case 'l': listing = true; break;
      case JSON_OPTION: options.json = true; break;
      case 'j': {
        const std::optional<int> jobs = jobCount(optarg);
        if (!jobs) {
          line.action = CommandAction::REFUSED;
          line.problem = "-j needs a whole number of files from 1 up, not '" + std::string(optarg) + "'";
          return line;
        }
        // This is an upper limit: run() lowers it to the cores and the number of files, so -j 16
        // with 3 files on 8 cores gives 3 jobs.
        options.jobs = *jobs;
        break;
      }
      // -q and -v undo each other, so the later one wins and both are never set together.
      case 'q': options.quiet = true; options.verbose = false; break;
      case 'v': options.verbose = true; options.quiet = false; break;
      // Help and version end the scan at once, so later arguments are not checked, while a bad
      // option before them has already been refused.
      case 'h': line.action = CommandAction::HELP; return line;
      case 'V': line.action = CommandAction::VERSION; return line;
      default: {
        // A short option is in optopt; a long one is the word just passed.
        const std::string named = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        line.action = CommandAction::REFUSED;
        line.problem = option == ':' ? "option '" + named + "' needs an argument" : "unknown option '" + named + "'";
        return line;
      }
    }
  }
  // Must come before the modes are set: the assignments below would otherwise let -l silently
  // replace -t.
  if (testing && listing) {
    line.action = CommandAction::REFUSED;
    line.problem = "-t and -l cannot be combined";
    return line;
  }
  // -t and -l read archives whether or not -d is given as well.
  if (restoring) options.mode = Mode::RESTORE;
  if (testing) options.mode = Mode::TEST;
  if (listing) options.mode = Mode::LIST;
  // getopt_long moves the operands behind the options, so from optind on there are only file
  // names, also for "zep a -k b".
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  // Keeps `files` from being empty, which run() relies on when it takes the smallest of jobs,
  // cores and files as the number of threads.
  if (options.files.empty()) options.files.emplace_back("-");
  // "-o -" is standard output, as -c is, wherever there is an output.
  const bool writes = options.mode == Mode::COMPRESS || options.mode == Mode::RESTORE;
  // Done before problemOf, so "-o - -c" passes while "-o x -c" is refused. With -t or -l the name
  // stays in place, and problemOf refuses it because nothing is written.
  if (writes && options.outputName == "-") {
    options.outputName.reset();
    options.toStandardOutput = true;
  }
  line.problem = problemOf(options);
  if (!line.problem.empty()) line.action = CommandAction::REFUSED;
  return line;
}

// Written by hand, apart from the option tables: an option added there shows up here only with a
// line of its own. The statuses 0, 1 and 2 match the EXIT_ constants in zep/main.cpp.
std::string helpText() {
  return "Usage: zep [OPTION]... [FILE]...\n"
         "Compress each FILE into FILE.zep, or restore FILE.zep (any case of .zep)\n"
         "into FILE, in the archive format of zep-up and zep-down. With no FILE, or\n"
         "when FILE is -, read standard input and write standard output. Archives\n"
         "that follow one another in one file restore one after the other.\n"
         "\n"
         "  -d, --decompress   restore (also as unzep)\n"
         "  -c, --stdout       write to standard output and keep the input\n"
         "  -o, --output=NAME  write the one output to NAME (- is standard output)\n"
         "  -k, --keep         keep the input files\n"
         "  -f, --force        overwrite existing outputs, take links and .zep names,\n"
         "                     write compressed data to a terminal\n"
         "  -t, --test         check each archive's records and codes and where it\n"
         "                     ends (there is no checksum); write nothing\n"
         "  -l, --list         list original size, archive size, ratio, tree depth\n"
         "      --json         with -l: the list as JSON\n"
         "  -j, --jobs=N       work on N files at once\n"
         "  -q, --quiet        no warnings and no progress bar\n"
         "  -v, --verbose      name each file and what became of it\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "Exit status: 0 done, 1 if any file failed, 2 for warnings only,\n"
         "130 (the break key) or 128+n (signal n) when stopped.\n";
}

std::string versionText() { return "zep " + std::string(zep::version()) + "\n"; }

}  // namespace zep::cli
