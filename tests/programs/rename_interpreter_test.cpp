// SPDX-License-Identifier: MIT
// The rename command interpreter: hostile and awkward lines never run
// anything, never replace a file, never move any file but the one the run
// made, and say why they were refused.
#include "shared/interpreter/command_interpreter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/signals/stop_signals.h"
#include "shared/stop/run_stop.h"
#include "shared/interpreter/rename_line.h"
#include "shared/files/file_moves.h"
#include "tests/support/stop_message.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Every entry below the current directory: files with their content,
// directories with a trailing '/'.
using Listing = std::map<std::string, std::string>;

Listing listCurrentDirectory() {
  Listing listing;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string name = entry.path().lexically_relative(".").string();
    if (entry.is_directory()) {
      listing[name + "/"] = "";
    } else {
      const test::Bytes bytes = test::readFile(entry.path().string());
      listing[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return listing;
}

// A scratch directory made the current one, holding a.txt, b.txt and an
// empty directory Sub.
class RenameDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    writeFile("a.txt", "alpha");
    writeFile("b.txt", "beta");
    fs::create_directory("Sub");
    initial_ = listCurrentDirectory();
  }
  void TearDown() override { fs::current_path(previous_); }

  // a.txt as the file the run made, to be renamed to `newName`.
  static RenameIntent madeA(const std::string& newName) {
    return RenameIntent{"a.txt", *identityOfEntry("a.txt"), newName};
  }

  // The listing after a.txt became `newName`.
  Listing movedTo(const std::string& newName) const {
    Listing listing = initial_;
    listing.erase("a.txt");
    listing[newName] = "alpha";
    return listing;
  }

  TempDir dir_;
  fs::path previous_;
  Listing initial_;
};

struct LineCase {
  std::string line;
  std::string newName;  // where a.txt went; empty when nothing may change
  std::string message;  // the refusal; empty for a done rename
};

TEST_F(RenameDirectory, HostileAndAwkwardLines) {
  const std::string twoNames = "Rename needs exactly two file names";
  const std::vector<LineCase> cases = {
      {"ren a.txt c", "c", ""},
      {"REN a.txt c", "c", ""},
      {"rEn\ta.txt\t\tc", "c", ""},
      {"  ren   a.txt   c   ", "c", ""},
      // Shell syntax is no syntax here: inside quotes it is part of the name,
      // outside it only splits words at its blanks.
      {"ren a.txt \"$(touch x)\"", "$(touch x)", ""},
      {"ren a.txt $(touch x)", "", twoNames},
      {"ren a.txt \"`touch x`\"", "`touch x`", ""},
      {"ren a.txt `touch x`", "", twoNames},
      {"ren a.txt c;touch", "c;touch", ""},
      {"ren a.txt c; touch x", "", twoNames},
      {"ren a.txt c&&touch", "c&&touch", ""},
      {"ren a.txt c|touch", "c|touch", ""},
      {"ren a.txt c>x", "c>x", ""},
      {"ren a.txt *", "*", ""},
      {"ren a.txt 'c d'", "", twoNames},
      {"ren a.txt \"c d\"", "c d", ""},
      {"ren a.txt \"c d \"", "c d ", ""},
      {"ren a.txt c\"d e\"f", "cd ef", ""},
      {"ren \"a.txt\" c", "c", ""},
      {"ren a.txt \"c", "", "Unclosed quote in command line"},
      {"ren a.txt", "", twoNames},
      {"ren a.txt ", "", twoNames},
      {"ren a.txt \"\"", "", "Empty file name"},
      {"ren \"\" c", "", "Empty file name"},
      {"ren a.txt c d", "", twoNames},
      {"ren", "", twoNames},
      {"", "", "Unknown command"},
      {"   ", "", "Unknown command"},
      {"rename a.txt c", "", "Unknown command"},
      {"move a.txt c", "", "Unknown command"},
      {"\"ren\" a.txt c", "c", ""},
      {"ren;touch x a.txt", "", "Unknown command"},
      {std::string("ren a.txt c\0d", 13), "", "Invalid file name"},
      // Wildcards are not expanded.
      {"ren *.txt c", "", "Rename refused: file not found"},
      {"ren a.tx? c", "", "Rename refused: file not found"},
      {"ren missing.txt c", "", "Rename refused: file not found"},
      // The source is looked up ignoring case; the new name is kept as typed.
      {"ren A.TXT C", "C", ""},
      {"ren A.Txt c", "c", ""},
      // Never replace: neither a file nor a directory of the new name.
      {"ren a.txt b.txt", "", "Rename refused: a file of the new name exists"},
      {"ren a.txt a.txt", "", "Rename refused: a file of the new name exists"},
      {"ren a.txt Sub", "", "Rename refused: a file of the new name exists"},
      {"ren Sub c", "", "Rename refused: not the file this run made"},
      {"ren a.txt missing/c", "", "Rename refused: path not found"},
      {"ren a.txt b.txt/c", "", "Rename refused: path not found"},
      {"ren a.txt c/", "", "Rename refused: invalid new name"},
      {"ren a.txt Sub/", "", "Rename refused: invalid new name"},
      // Into an existing directory, written in another case.
      {"ren a.txt Sub/c", "Sub/c", ""},
      {"ren a.txt SUB/c", "Sub/c", ""},
      {"ren a.txt sub/C", "Sub/C", ""},
      {"ren a.txt ./sub/../SUB/c", "Sub/c", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    // The run means what the line says: here the line's own splitting and
    // lookups are on trial, not its agreement with the run.
    const ParsedCommand parsed = parseRenameLine(c.line);
    const CommandOutcome outcome = runCommandLine(c.line, madeA(parsed.rename ? parsed.rename->newName : "c"));

    EXPECT_EQ(listCurrentDirectory(), c.newName.empty() ? initial_ : movedTo(c.newName));
    EXPECT_EQ(outcome.refusal, c.message);
    EXPECT_EQ(outcome.done(), c.message.empty());

    // Back to the starting state for the next line.
    if (!c.newName.empty()) fs::rename(c.newName, "a.txt");
    ASSERT_EQ(listCurrentDirectory(), initial_);
  }
}

TEST_F(RenameDirectory, HostileSourceNamesAreOnlyNames) {
  writeFile("$(touch x)", "dollar");
  writeFile("c; touch x", "semi");
  const auto made = [](const std::string& name, const std::string& newName) {
    return RenameIntent{name, *identityOfEntry(name), newName};
  };
  EXPECT_EQ(runCommandLine("ren \"$(touch x)\" d1", made("$(touch x)", "d1")).refusal, "");
  EXPECT_EQ(runCommandLine("ren \"c; touch x\" d2", made("c; touch x", "d2")).refusal, "");
  Listing expected = initial_;
  expected["d1"] = "dollar";
  expected["d2"] = "semi";
  EXPECT_EQ(listCurrentDirectory(), expected);
}

TEST_F(RenameDirectory, AbsoluteNamesWrittenInOtherCase) {
  const std::string newName = dir_.path() + "/SUB/moved";
  const RenameIntent intent{dir_.path() + "/a.txt", *identityOfEntry("a.txt"), newName};
  EXPECT_EQ(runCommandLine("ren " + dir_.path() + "/A.TXT " + newName, intent).refusal, "");
  EXPECT_EQ(listCurrentDirectory(), movedTo("Sub/moved"));
}

// What the line names is held against what the run made: another file, a
// name the line only reaches by its splitting or its lookup, a link to the
// file, or another new name are refused, and nothing at all changes.
TEST_F(RenameDirectory, OnlyTheFileTheRunMadeUnderTheIntendedName) {
  writeFile("readme.zep", "restored");
  writeFile("README.ZEP", "another archive");
  writeFile("ab cd", "bystander");
  fs::create_symlink("a.txt", "link");
  const Listing before = listCurrentDirectory();
  const std::string notMade = "Rename refused: not the file this run made";
  const std::string notIntended = "Rename refused: not the new name intended";
  struct IntentCase {
    const char* name;
    std::string line;
    std::string madePath;  // the file the run made
    std::string newName;   // the name the run means to give it
    std::string message;
  };
  const std::vector<IntentCase> cases = {
      {"the upper-cased twin of the file", "ren README.ZEP readme.txt", "readme.zep", "readme.txt", notMade},
      {"another file altogether", "ren b.txt c", "a.txt", "c", notMade},
      {"a name the line's quotes make", "ren a\"b c\"d e", "a.txt", "e", notMade},
      {"a symbolic link to the file", "ren link c", "a.txt", "c", notMade},
      {"a name of no file", "ren missing c", "a.txt", "c", "Rename refused: file not found"},
      {"another new name", "ren a.txt c", "a.txt", "d", notIntended},
      {"a new name the quotes change", "ren a.txt c\"d\"", "a.txt", "c\"d\"", notIntended},
      {"a new name the blanks split", "ren a.txt c d", "a.txt", "c d", "Rename needs exactly two file names"},
  };
  for (const IntentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RenameIntent intent{c.madePath, *identityOfEntry(c.madePath), c.newName};
    EXPECT_EQ(runCommandLine(c.line, intent).refusal, c.message);
    ASSERT_EQ(listCurrentDirectory(), before);
  }
}

TEST_F(RenameDirectory, FileMovedAwayFromWhereTheRunLeftIt) {
  const RenameIntent intent = madeA("c");
  fs::rename("a.txt", "elsewhere.txt");
  writeFile("a.txt", "planted");
  const Listing before = listCurrentDirectory();
  EXPECT_EQ(runCommandLine("ren a.txt c", intent).refusal, "Rename refused: not the file this run made");
  EXPECT_EQ(listCurrentDirectory(), before);
}

// A second link to the file is the file: the line may name it, but the entry
// that moves is the one the run made.
TEST_F(RenameDirectory, TheEntryTheRunMadeIsTheOneThatMoves) {
  fs::create_hard_link("a.txt", "second");
  EXPECT_EQ(runCommandLine("ren SECOND c", madeA("c")).refusal, "");
  Listing expected = movedTo("c");
  expected["second"] = "alpha";
  EXPECT_EQ(listCurrentDirectory(), expected);
}

TEST_F(RenameDirectory, PendingBreakStopsBeforeTheRename) {
  installStopHandlers(BrokenPipe::FAILS_WRITE);
  std::raise(SIGINT);
  const std::optional<test::SeenStop> stop = test::stopOf([&] {
    runCommandLine("ren a.txt c", madeA("c"));
  });
  EXPECT_TRUE(stop) << "the break did not stop the command";
  EXPECT_EQ(stop.value_or(test::SeenStop{}).kind, StopKind::Break);
  clearStopSignal();
  EXPECT_EQ(listCurrentDirectory(), initial_);
}

// The interpreter's two ways to move a file without replacing one, in the
// working directory.
FileStep renameWithoutReplacing(const std::string& from, const std::string& to, const FileIdentity& expected) {
  return moveWithoutReplacing(AT_FDCWD, from, AT_FDCWD, to, expected);
}
FileStep renameByLinking(const std::string& from, const std::string& to, const FileIdentity& expected) {
  return moveByLinking(AT_FDCWD, from, AT_FDCWD, to, expected);
}

TEST_F(RenameDirectory, RenameByLinkingNeverReplaces) {
  const FileIdentity a = *identityOfEntry("a.txt");
  EXPECT_EQ(renameByLinking("a.txt", "b.txt", a), FileStep::failed(EEXIST));
  EXPECT_EQ(renameByLinking("a.txt", "Sub", a), FileStep::failed(EEXIST));
  EXPECT_EQ(renameByLinking("a.txt", "missing/c", a), FileStep::failed(ENOENT));
  EXPECT_EQ(listCurrentDirectory(), initial_);

  EXPECT_TRUE(renameByLinking("a.txt", "Sub/c", a).done());
  EXPECT_EQ(listCurrentDirectory(), movedTo("Sub/c"));
}

TEST_F(RenameDirectory, RenameWithoutReplacingResults) {
  const FileIdentity a = *identityOfEntry("a.txt");
  EXPECT_EQ(renameWithoutReplacing("a.txt", "b.txt", a), FileStep::failed(EEXIST));
  EXPECT_EQ(listCurrentDirectory(), initial_);
  EXPECT_TRUE(renameWithoutReplacing("a.txt", "c", a).done());
  EXPECT_EQ(listCurrentDirectory(), movedTo("c"));
}

// The last look before the system moves anything: a name that no longer
// leads to the expected file (or to none) is left where it is, on both ways.
TEST_F(RenameDirectory, BothWaysMoveOnlyTheExpectedFile) {
  const FileIdentity b = *identityOfEntry("b.txt");
  for (const auto rename : {renameWithoutReplacing, renameByLinking}) {
    EXPECT_EQ(rename("a.txt", "c", b), FileStep(FileStep::Refusal::NOT_THE_EXPECTED_FILE));
    EXPECT_EQ(rename("missing", "c", b), FileStep(FileStep::Refusal::NOT_THE_EXPECTED_FILE));
    EXPECT_EQ(listCurrentDirectory(), initial_);
  }
}

struct SplitCase {
  std::string line;
  std::optional<std::vector<std::string>> words;
};

TEST(CommandWords, SplittingAndQuotes) {
  using Words = std::vector<std::string>;
  const std::vector<SplitCase> cases = {
      {"", Words{}},
      {" \t ", Words{}},
      {"ren a b", Words{"ren", "a", "b"}},
      {"\tren  a\t\tb  ", Words{"ren", "a", "b"}},
      {"\"\"", Words{""}},
      {"a \"\" b", Words{"a", "", "b"}},
      {"\"a b\"c", Words{"a bc"}},
      {"x\"\"y", Words{"xy"}},
      {"\"a\"\"b\"", Words{"ab"}},
      {"'a b'", Words{"'a", "b'"}},
      {"a\\ b", Words{"a\\", "b"}},
      {"\"", std::nullopt},
      {"a \"b c", std::nullopt},
      {"\"a\" \"", std::nullopt},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(splitCommandWords(c.line), c.words) << "line: " << c.line;
  }
}

TEST(CommandWords, RenameRequestFromTheLine) {
  const ParsedCommand parsed = parseRenameLine("Ren output.zep \"README .zep\"");
  ASSERT_TRUE(parsed.rename.has_value());
  EXPECT_EQ(parsed.rename->oldName, "output.zep");
  EXPECT_EQ(parsed.rename->newName, "README .zep");
  EXPECT_EQ(parsed.refusal, "");

  const ParsedCommand refusedLine = parseRenameLine("ren README.ZEP ");
  EXPECT_FALSE(refusedLine.rename.has_value());
  EXPECT_EQ(refusedLine.refusal, "Rename needs exactly two file names");
}

}  // namespace
}  // namespace zep
