// The rename command interpreter: hostile and awkward lines never run
// anything, never replace a file, and say why they were refused on the screen.
#include "shared/interpreter/command_interpreter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shared/console/break_key.h"
#include "shared/console/failure.h"
#include "shared/interpreter/command_line.h"
#include "shared/interpreter/rename_file.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Every entry below the current directory: files with their content,
// directories with a trailing '/'.
using Listing = std::map<std::string, std::string>;

// Command lines are judged by two effects: a full listing of the current directory, and the text
// in the rows of the console's screen. The RenameDirectory fixture takes its starting listing once
// per test and movedTo derives the expected one from it, so a stray file, a lost file or changed
// content shows up as a mismatch. The two rename functions are also called directly for their
// errno results, and splitting and parsing are tested outside the fixture, on strings alone.
Listing listCurrentDirectory() {
  Listing listing;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    // Turns "./Sub/c" into "Sub/c", the form in which the tests write their expected names.
    const std::string name = entry.path().lexically_relative(".").string();
    if (entry.is_directory()) {
      // The slash keeps a directory from comparing equal to an empty file of the same name.
      listing[name + "/"] = "";
    } else {
      const test::Bytes bytes = test::readFile(entry.path().string());
      listing[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return listing;
}

// Rows and columns count from 1. Trailing blanks are cut, so an untouched row gives an empty
// string; leading blanks stay and show the column at which a text began.
std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) text += static_cast<char>(screen.cell(row, column).character);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A scratch directory made the current one, holding a.txt, b.txt and an
// empty directory Sub.
class RenameDirectory : public ::testing::Test {
 protected:
  // The order matters: the old directory is noted before it is left, the files have relative names
  // and so need the new one, and the listing comes last to include them all.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    writeFile("a.txt", "alpha");
    writeFile("b.txt", "beta");
    fs::create_directory("Sub");
    initial_ = listCurrentDirectory();
  }
  // The current directory belongs to the whole process, so it is put back for later tests, and
  // before dir_ is destroyed with the fixture.
  void TearDown() override { fs::current_path(previous_); }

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
  std::string message;  // what the screen shows; empty for a done rename
};

TEST_F(RenameDirectory, HostileAndAwkwardLines) {
  // The count is taken after splitting at blanks: "ren a.txt $(touch x)" gives the names "a.txt",
  // "$(touch" and "x", one too many.
  const std::string twoNames = "Rename needs exactly two file names";
  // In each entry either newName or message is filled, never both. A quote opens or closes quoting
  // without ending the word, so c"d e"f becomes the single name "cd ef". The line with a NUL is
  // built with its length, 13, because a plain literal would end at the NUL and test the valid
  // line "ren a.txt c" instead.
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
      {"ren Sub c", "", "Rename refused: not a file"},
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
    // A new console for each line puts the cursor back on row 1, where the message is looked for.
    Console console(TerminalSettings{});
    runCommandLine(c.line, console);

    EXPECT_EQ(listCurrentDirectory(), c.newName.empty() ? initial_ : movedTo(c.newName));
    EXPECT_EQ(rowText(console.screen, 1), c.message);
    EXPECT_EQ(console.cursorRow(), c.message.empty() ? 1 : 2) << "a message ends its line";
    EXPECT_EQ(rowText(console.screen, 2), "") << "a message takes one row";

    // Back to the starting state for the next line.
    if (!c.newName.empty()) fs::rename(c.newName, "a.txt");
    // The table goes on only from the starting state; otherwise one failed case would make the
    // later ones fail as well.
    ASSERT_EQ(listCurrentDirectory(), initial_);
  }
}

TEST_F(RenameDirectory, HostileSourceNamesAreOnlyNames) {
  writeFile("$(touch x)", "dollar");
  writeFile("c; touch x", "semi");
  Console console(TerminalSettings{});
  runCommandLine("ren \"$(touch x)\" d1", console);
  runCommandLine("ren \"c; touch x\" d2", console);
  // Both files were made after initial_ was taken, so the expected listing holds only their new
  // names: an old name left behind, or a file x made by a shell, would break the equality.
  Listing expected = initial_;
  expected["d1"] = "dollar";
  expected["d2"] = "semi";
  EXPECT_EQ(listCurrentDirectory(), expected);
  EXPECT_EQ(rowText(console.screen, 1), "");
}

TEST_F(RenameDirectory, AbsoluteNamesWrittenInOtherCase) {
  Console console(TerminalSettings{});
  // The paths are not quoted, so this relies on the scratch directory's path holding no blank.
  runCommandLine("ren " + dir_.path() + "/A.TXT " + dir_.path() + "/SUB/moved", console);
  EXPECT_EQ(listCurrentDirectory(), movedTo("Sub/moved"));
  EXPECT_EQ(rowText(console.screen, 1), "");
}

TEST_F(RenameDirectory, MessageAppearsAtTheCursor) {
  Console console(TerminalSettings{});
  console.moveCursor(3, 1);
  // The final report's last line, with the blanks that wipe a progress line:
  // the message does not fit behind it and starts the next row.
  console.writeText("Overall Compression: 40 %" + std::string(16, ' '), false);
  // The text and its blanks fill 25 + 16 = 41 columns and the message needs 45 more, 86 in all.
  runCommandLine("ren a.txt b.txt", console);
  EXPECT_EQ(rowText(console.screen, 3), "Overall Compression: 40 %");
  EXPECT_EQ(rowText(console.screen, 4), "Rename refused: a file of the new name exists");
  EXPECT_EQ(console.cursorRow(), 5);

  // Starting at column 5 leaves four blanks before the message, which rowText keeps.
  console.moveCursor(10, 5);
  runCommandLine("dir", console);
  EXPECT_EQ(rowText(console.screen, 10), "    Unknown command");

  console.moveCursor(12, 1);
  console.writeText("Prompt:", false);
  // Here the 7 columns of the prompt and the 35 of the message fit in one row, so the message
  // follows directly.
  runCommandLine("ren a.txt", console);
  EXPECT_EQ(rowText(console.screen, 12), "Prompt:Rename needs exactly two file names");
  EXPECT_EQ(console.cursorRow(), 13);
  EXPECT_EQ(listCurrentDirectory(), initial_);
}

TEST_F(RenameDirectory, PendingBreakStopsBeforeTheRename) {
  installBreakHandlers();
  // The break is already pending when the command starts; the handlers have to be installed first,
  // or the signal would end the process.
  std::raise(SIGINT);
  Console console(TerminalSettings{});
  try {
    runCommandLine("ren a.txt c", console);
    ADD_FAILURE() << "the break did not stop the command";
  } catch (const RunStop& stop) {
    // Tells a break from a refusal or failure that also arrives as a RunStop.
    EXPECT_EQ(stop.kind, StopKind::Break);
  }
  clearBreak();
  EXPECT_EQ(listCurrentDirectory(), initial_);
}

TEST_F(RenameDirectory, RenameByLinkingNeverReplaces) {
  EXPECT_EQ(renameByLinking("a.txt", "b.txt"), EEXIST);
  EXPECT_EQ(renameByLinking("a.txt", "Sub"), EEXIST);
  EXPECT_EQ(renameByLinking("missing", "c"), ENOENT);
  EXPECT_EQ(renameByLinking("a.txt", "missing/c"), ENOENT);
  // One listing covers the four refusals: a second link left behind by a failed attempt would
  // appear here as an extra name.
  EXPECT_EQ(listCurrentDirectory(), initial_);

  EXPECT_EQ(renameByLinking("a.txt", "Sub/c"), 0);
  EXPECT_EQ(listCurrentDirectory(), movedTo("Sub/c"));
}

TEST_F(RenameDirectory, RenameWithoutReplacingResults) {
  EXPECT_EQ(renameWithoutReplacing("a.txt", "b.txt"), EEXIST);
  EXPECT_EQ(renameWithoutReplacing("missing", "c"), ENOENT);
  // A refusal has to leave both a.txt and b.txt with their own content.
  EXPECT_EQ(listCurrentDirectory(), initial_);
  EXPECT_EQ(renameWithoutReplacing("a.txt", "c"), 0);
  EXPECT_EQ(listCurrentDirectory(), movedTo("c"));
}

// No value means an unclosed quote, which differs from an empty list of words, the result for a
// blank line.
struct SplitCase {
  std::string line;
  std::optional<std::vector<std::string>> words;
};

TEST(CommandWords, SplittingAndQuotes) {
  using Words = std::vector<std::string>;
  // A pair of quotes with nothing inside still makes a word, so a "" b has three. Adjacent quoted
  // parts join, as in "a""b" giving ab. Single quotes and backslashes are ordinary characters and
  // do not protect a blank.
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
  const ParsedCommand parsed = parseCommandLine("Ren output.zep \"README .zep\"");
  // The request is read through the optional below, so the test must end here if there is none.
  ASSERT_TRUE(parsed.rename.has_value());
  EXPECT_EQ(parsed.rename->oldName, "output.zep");
  EXPECT_EQ(parsed.rename->newName, "README .zep");
  EXPECT_EQ(parsed.refusal, "");

  // The trailing blank adds no empty word, so this line has only one file name.
  const ParsedCommand refusedLine = parseCommandLine("ren README.ZEP ");
  EXPECT_FALSE(refusedLine.rename.has_value());
  EXPECT_EQ(refusedLine.refusal, "Rename needs exactly two file names");
}

}  // namespace
}  // namespace zep
