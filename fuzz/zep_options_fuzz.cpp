// SPDX-License-Identifier: MIT
// zep's command line from words the fuzzer picks (options, their parts, file
// names, or raw bytes): parsing never crashes, gives the same result when
// scanned again after another line, refuses with one line of reason or
// yields options that hold together; a line of plain flags and names is
// held to a model of the options' meaning; and every word obeys the suffix
// rules (an archive name restores to the name it was made from).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "zep/names.h"
#include "zep/options.h"

namespace {

using zep::fuzz::FuzzInput;
using zep::fuzz::require;
using namespace zep::cli;

const char* const PROGRAMS[] = {"zep", "unzep", "/usr/bin/unzep", "bin/zep", "UNZEP"};

// Flags without an argument, and names: a line of only these is what the
// model below knows.
const char* const PLAIN_WORDS[] = {"-d", "--decompress", "--uncompress", "-c", "--stdout", "-k", "--keep", "-f",
                                   "-t", "--test", "-l", "--list", "-q", "-v", "--json", "-h", "-V",
                                   "a", "b.zep", "B.ZEP", "dir/c.Zep", "x y"};
constexpr std::size_t PLAIN_COUNT = sizeof PLAIN_WORDS / sizeof PLAIN_WORDS[0];
// Words with arguments, joined short options, abbreviations and odd names.
const char* const OTHER_WORDS[] = {"-o", "--output", "--output=", "--output=o.zep", "-o-", "-", "--", "-j", "--jobs",
                                   "--jobs=3", "-j4", "-j0", "-jx", "-j2147483648", "2147483647", "-1", "-dc",
                                   "-kfq", "-tl", "-vq", "-qv", "--dec", "--std", "--js", "--ver", "--no-such",
                                   "-x", "-o", "", ".zep", "dir/", "/", "/x.zep", "//", "a.zep.zep", "-d-c"};
constexpr std::size_t OTHER_COUNT = sizeof OTHER_WORDS / sizeof OTHER_WORDS[0];

CommandLine parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(words.size()), argv.data());
}

bool sameLine(const CommandLine& a, const CommandLine& b) {
  const Options& x = a.options;
  const Options& y = b.options;
  return a.action == b.action && a.problem == b.problem && x.mode == y.mode &&
         x.toStandardOutput == y.toStandardOutput && x.keep == y.keep && x.force == y.force && x.quiet == y.quiet &&
         x.verbose == y.verbose && x.json == y.json && x.outputName == y.outputName && x.jobs == y.jobs &&
         x.files == y.files;
}

// What a line of PLAIN_WORDS means, worked out from the options' help.
void checkAgainstModel(const std::vector<std::string>& words, const CommandLine& line) {
  bool restoring = splitPath(words[0]).base == "unzep";
  bool testing = false, listing = false, json = false, toOutput = false, keep = false, force = false;
  bool quiet = false, verbose = false;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-h") return require(line.action == CommandAction::HELP);
    if (w == "-V") return require(line.action == CommandAction::VERSION);
    if (w == "-d" || w == "--decompress" || w == "--uncompress") restoring = true;
    else if (w == "-c" || w == "--stdout") toOutput = true;
    else if (w == "-k" || w == "--keep") keep = true;
    else if (w == "-f") force = true;
    else if (w == "-t" || w == "--test") testing = true;
    else if (w == "-l" || w == "--list") listing = true;
    else if (w == "-q") quiet = true, verbose = false;
    else if (w == "-v") verbose = true, quiet = false;
    else if (w == "--json") json = true;
    else files.push_back(w);
  }
  const bool refused = (testing && listing) || (json && !listing);
  require(line.action == (refused ? CommandAction::REFUSED : CommandAction::RUN));
  if (refused) return;
  const Options& o = line.options;
  const Mode mode = listing ? Mode::LIST : testing ? Mode::TEST : restoring ? Mode::RESTORE : Mode::COMPRESS;
  if (files.empty()) files.push_back("-");
  require(o.mode == mode && o.toStandardOutput == toOutput && o.keep == keep && o.force == force);
  require(o.quiet == quiet && o.verbose == verbose && o.json == json && !o.outputName && o.jobs == 1);
  require(o.files == files);
}

void checkNames(const std::string& word) {
  const PathParts parts = splitPath(word);
  require(parts.base.find('/') == std::string::npos);
  if (word.find('/') == std::string::npos) {
    require(parts.directory == "." && parts.base == word);
  } else {
    require(word.size() >= parts.base.size() + 1 && word.compare(word.size() - parts.base.size(), parts.base.size(), parts.base) == 0);
    require(parts.directory == "/" || word == parts.directory + "/" + parts.base);
  }
  const std::optional<std::string> restored = restoredNameFor(word);
  require(restored.has_value() == hasArchiveSuffix(word));
  if (restored) require(archiveNameFor(*restored).size() == word.size());
  if (!parts.base.empty()) {
    require(hasArchiveSuffix(archiveNameFor(word)));
    require(restoredNameFor(archiveNameFor(word)) == word);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::vector<std::string> words = {PROGRAMS[input.choice(std::size(PROGRAMS))]};
  bool plain = true;
  while (!input.empty() && words.size() < 24) {
    const std::uint8_t kind = input.byte();
    if (kind < 128) {
      words.emplace_back(PLAIN_WORDS[kind % PLAIN_COUNT]);
    } else if (kind < 240) {
      words.emplace_back(OTHER_WORDS[kind % OTHER_COUNT]);
      plain = false;
    } else {
      // A raw word has no NUL: the system's argv cannot hold one.
      std::string raw = input.bytes(16);
      for (char& c : raw) c = c == '\0' ? 'n' : c;
      words.push_back(raw);
      plain = false;
    }
  }

  const CommandLine line = parse(words);
  require((line.action == CommandAction::REFUSED) == !line.problem.empty());
  // A reason quotes a word as given: only a word's own line break breaks it.
  bool wordBreaks = false;
  for (const std::string& word : words) wordBreaks = wordBreaks || word.find('\n') != std::string::npos;
  require(wordBreaks || line.problem.find('\n') == std::string::npos);
  if (line.action == CommandAction::RUN) {
    const Options& o = line.options;
    require(!o.files.empty() && o.jobs >= 1 && !(o.quiet && o.verbose));
    require(!o.json || o.mode == Mode::LIST);
    if (o.outputName) {
      require(!o.outputName->empty() && *o.outputName != "-" && !o.toStandardOutput && o.files.size() == 1);
      require(o.mode == Mode::COMPRESS || o.mode == Mode::RESTORE);
    }
    if (o.toStandardOutput || o.mode == Mode::TEST || o.mode == Mode::LIST) require(keepsInputs(o));
    for (const std::string& file : o.files) {
      bool given = file == "-";
      for (std::size_t i = 1; i < words.size() && !given; ++i) given = words[i] == file;
      require(given);
    }
  }
  // getopt keeps its place between calls: a second scan after another line
  // must start afresh.
  parse({"zep", "-o"});
  require(sameLine(parse(words), line));
  if (plain) checkAgainstModel(words, line);
  for (const std::string& word : words) checkNames(word);
  return 0;
}
