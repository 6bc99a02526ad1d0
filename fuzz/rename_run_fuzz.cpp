// SPDX-License-Identifier: MIT
// The rename interpreter carrying out a line, in a directory of its own: the
// fuzzer picks the entries there (files, directories, links among them, names
// differing in case only, with blanks and quotes), the file the run made, the
// name it means to give it, and the line, spelt from those names in any case
// and quoting or from raw bytes. A refused line leaves every entry as it was;
// a line carried out moved the made file and nothing else, to a name that did
// not exist; and the plain line a program would write, for a new name that is
// free, is carried out.
//
// Everything happens below a private directory made at start-up and removed
// at exit; the names the fuzzer can give a file never leave it (no "..", no
// leading "/", links only to names inside), and raw bytes only ever reach a
// lookup, which reads.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "shared/files/file_identity.h"
#include "shared/files/file_lookup.h"
#include "shared/interpreter/command_interpreter.h"
#include "shared/interpreter/rename_line.h"

namespace {

using zep::fuzz::FuzzInput;
using zep::fuzz::require;
namespace fs = std::filesystem;

const char* const NAMES[] = {"output.zep", "OUTPUT.ZEP", "Output.Zep", "a",      "A",     "b c",
                             "q\"t",       "sub",        "SUB",        "sub/f",  "SUB/F", "sub/output.zep",
                             "x.zep",      "X.ZEP",      "new",        "NEW",    "link",  "sub/new"};
constexpr std::size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];
const char* const COMMANDS[] = {"ren", "REN", "Ren", "rename", "copy", "ren\t", " ren", ""};

std::string privateRoot;
// The fuzzer's own working directory, where its corpus and artifacts paths
// lead: each input ends back there.
int fuzzerDirectory = -1;

struct Entry {
  zep::FileIdentity identity;
  fs::file_type type;
  friend bool operator==(const Entry&, const Entry&) = default;
};
using Snapshot = std::map<std::string, Entry>;

// Every entry below the working directory, links not followed.
Snapshot snapshot() {
  Snapshot entries;
  for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator(); ++it) {
    struct stat status {};
    require(::lstat(it->path().c_str(), &status) == 0);
    entries[it->path().string()] = Entry{zep::identityOfStatus(status), it->symlink_status().type()};
  }
  return entries;
}

void makeEntry(const std::string& name, int kind) {
  std::error_code ignored;
  if (name.find('/') != std::string::npos) fs::create_directory(name.substr(0, name.find('/')), ignored);
  switch (kind) {
    case 0: std::ofstream(name) << name; break;
    case 1: fs::create_directory(name, ignored); break;
    case 2: fs::create_symlink("sub", name, ignored); break;
    default: fs::create_symlink("output.zep", name, ignored); break;
  }
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string spelt(FuzzInput& input, const std::string& name) {
  switch (input.choice(5)) {
    case 0: return name;
    case 1: return quoted(name);
    case 2: return zep::upperCased(name);
    case 3: return quoted(zep::upperCased(name));
    default: return input.bytes(12);
  }
}

void removeRunDirectory() {
  require(::fchdir(fuzzerDirectory) == 0);
  std::error_code ignored;
  fs::remove_all(privateRoot + "/run", ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "zep-rename-fuzz.XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr);
  privateRoot = pattern;
  fuzzerDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  require(fuzzerDirectory >= 0);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(privateRoot, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  removeRunDirectory();
  require(::mkdir((privateRoot + "/run").c_str(), 0700) == 0 && ::chdir((privateRoot + "/run").c_str()) == 0);

  for (std::size_t n = input.choice(6); n > 0; --n) makeEntry(NAMES[input.choice(NAME_COUNT)], input.choice(5) % 4);
  const std::string madePath = NAMES[input.choice(NAME_COUNT)];
  makeEntry(madePath, 0);
  struct stat status {};
  if (::lstat(madePath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    removeRunDirectory();
    return 0;
  }
  const zep::RenameIntent intent{madePath, zep::identityOfStatus(status), NAMES[input.choice(NAME_COUNT)]};

  std::string line;
  const bool plainLine = input.choice(4) == 0;
  if (plainLine) {
    line = "ren " + quoted(madePath) + " " + quoted(intent.newName);
  } else {
    line = COMMANDS[input.choice(std::size(COMMANDS))];
    for (std::size_t words = input.choice(4); words > 0; --words) {
      line += input.choice(2) == 0 ? " " : "\t ";
      line += spelt(input, input.choice(3) == 0 ? madePath : input.choice(3) == 0 ? intent.newName : NAMES[input.choice(NAME_COUNT)]);
    }
  }

  const Snapshot before = snapshot();
  const std::optional<std::string> destination = zep::lookUpNewName(intent.newName);
  const bool destinationFree = destination && ::lstat(destination->c_str(), &status) != 0;
  const zep::CommandOutcome outcome = zep::runCommandLine(line, intent);
  const Snapshot after = snapshot();

  require(outcome.refusal.find('\n') == std::string::npos);
  if (!outcome.done()) {
    require(after == before);
  } else {
    const zep::ParsedCommand parsed = zep::parseRenameLine(line);
    require(parsed.rename && parsed.rename->newName == intent.newName);
    require(destinationFree && zep::identityOfEntry(*destination) == intent.made);
    require(!zep::identityOfEntry(madePath) || *zep::identityOfEntry(madePath) != intent.made);
    // The same entries, the made file under one new name.
    Snapshot moved = before;
    Snapshot remaining = after;
    std::size_t movedAway = 0, arrived = 0;
    for (auto it = moved.begin(); it != moved.end();) it = it->second.identity == intent.made ? (++movedAway, moved.erase(it)) : std::next(it);
    for (auto it = remaining.begin(); it != remaining.end();) it = it->second.identity == intent.made ? (++arrived, remaining.erase(it)) : std::next(it);
    require(movedAway == 1 && arrived == 1 && moved == remaining);
  }
  // The line a program writes, for a new name without a directory part that
  // names nothing yet (and names without the quotes that would split it), is
  // carried out.
  const bool quoteFree = (madePath + intent.newName).find('"') == std::string::npos;
  if (plainLine && quoteFree && intent.newName.find('/') == std::string::npos && destinationFree) {
    require(outcome.done());
  }
  removeRunDirectory();
  return 0;
}
