// SPDX-License-Identifier: MIT
// The rename at the end of both programs, run as a user runs them: the line
// is formed from the names as always, but only the file the run made moves,
// and only to the name the run means; whatever the line's splitting and
// lookups lead to instead is refused, the run fails, and every other file in
// the directory stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// Every entry of a directory with its bytes.
using Listing = std::map<std::string, Bytes>;

Listing listingOf(const TempDir& dir) {
  Listing listing;
  for (const std::string& name : dir.entries()) listing[name] = readFile(dir.file(name));
  return listing;
}

const std::string NOT_MADE = "Rename refused: not the file this run made";
const std::string NOT_INTENDED = "Rename refused: not the new name intended";
const std::string TWO_NAMES = "Rename needs exactly two file names";

std::string finalScreenOfDown(const std::string& typed) {
  return "Decompressing Zep... Zep Decompression:\nFINISHED\n\n Enter Original Filename:" + typed + "\n";
}

struct DownCase {
  const char* name;
  std::string archiveFile;  // as it lies in the directory
  std::string argument;     // as typed on the command line
  Listing bystanders;       // the other files of the directory
  std::string typed;        // at the prompt
  std::string restoredAt;   // where the restored bytes are afterwards
  int exitStatus;
  std::string message;      // after the prompt; empty for none
};

TEST(RenameThroughPrograms, ZepDownMovesOnlyTheRestoredFile) {
  const Bytes input = bytesOf("the restored notes, line after line\n");
  const Bytes otherArchive = buildArchive(bytesOf("another archive's content"));
  const Bytes notes = bytesOf("the user's own notes");
  const std::vector<DownCase> cases = {
      {"a lower-case archive alone", "readme.zep", "readme.zep", {}, "readme.txt", "readme.txt", 0, ""},
      {"its upper-cased twin beside it", "readme.zep", "readme.zep", {{"README.ZEP", otherArchive}},
       "readme.txt", "readme.zep", 1, NOT_MADE},
      {"blanks in the archive's name", "notes.txt backup.zep", "notes.txt backup.zep", {{"notes.txt", notes}},
       "notes.old", "notes.txt backup.zep", 1, TWO_NAMES},
      {"blanks in the archive's name, empty answer", "notes.txt backup.zep", "notes.txt backup.zep",
       {{"notes.txt", notes}}, "", "notes.txt backup.zep", 0, ""},
      {"a trailing blank in the archive's name", "notes.txt ", "notes.txt ", {{"notes.txt", notes}},
       "notes.old", "notes.txt ", 1, NOT_MADE},
      {"quotes around the archive's name", "\"notes.txt\"", "\"notes.txt\"", {{"notes.txt", notes}},
       "notes.old", "\"notes.txt\"", 1, NOT_MADE},
      {"quotes that join two words of the name", "a\"b c\"d.zep", "a\"b c\"d.zep", {{"ab cd.zep", otherArchive}},
       "x.txt", "a\"b c\"d.zep", 1, NOT_MADE},
      {"a typed name with a blank", "A.ZEP", "A.ZEP", {}, "new name.txt", "A.ZEP", 1, TWO_NAMES},
      {"a typed name in quotes with a blank", "A.ZEP", "A.ZEP", {}, "\"new name.txt\"", "A.ZEP", 1, TWO_NAMES},
      {"a typed name with quotes inside", "A.ZEP", "A.ZEP", {}, "x\"y\"z", "A.ZEP", 1, NOT_INTENDED},
      {"a typed name with an open quote", "A.ZEP", "A.ZEP", {}, "x\"y", "A.ZEP", 1,
       "Unclosed quote in command line"},
      {"a typed name that exists", "A.ZEP", "A.ZEP", {{"taken.txt", notes}}, "taken.txt", "A.ZEP", 1,
       "Rename refused: a file of the new name exists"},
  };
  for (const DownCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file(c.archiveFile), buildArchive(input));
    for (const auto& [name, bytes] : c.bystanders) writeFile(dir.file(name), bytes);
    ProgramRun run;
    run.arguments = {c.argument};
    run.directory = dir.path();
    run.input = c.typed + "\n";
    const ProgramResult result = runProgram(ZEP_DOWN, run);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    EXPECT_EQ(result.output, finalScreenOfDown(c.typed) + (c.message.empty() ? "" : c.message + "\n"));
    Listing expected = c.bystanders;
    expected[c.restoredAt] = input;
    EXPECT_EQ(listingOf(dir), expected);
  }
}

struct UpCase {
  const char* name;
  std::string inputFile;    // as it lies in the directory and is typed
  std::string archiveName;  // where the archive is afterwards
  int exitStatus;
  std::string message;      // what follows the final report; empty for nothing
};

TEST(RenameThroughPrograms, ZepUpMovesOnlyItsWorkFileToItsBaseName) {
  const Bytes input = bytesOf("a short file to compress, with some repeated letters: aaaa bbbb\n");
  const std::vector<UpCase> cases = {
      {"a plain name", "notes.txt", "NOTES.zep", 0, ""},
      {"a name with a blank", "my notes.txt", "output.zep", 1, TWO_NAMES},
      {"a name whose quotes join its words", "a\"b c\"d.txt", "output.zep", 1, NOT_INTENDED},
  };
  for (const UpCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file(c.inputFile), input);
    ProgramRun run;
    run.arguments = {c.inputFile};
    run.directory = dir.path();
    const ProgramResult result = runProgram(ZEP_UP, run);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    // The message is written at the cursor, behind the report's last line
    // or below it, and ends the output.
    const std::size_t report = result.output.find("Overall Compression:");
    ASSERT_NE(report, std::string::npos) << result.output;
    const std::size_t reportEnd = result.output.find('%', report) + 1;
    const std::size_t after = result.output.find_first_not_of(" \n", reportEnd);
    EXPECT_EQ(after == std::string::npos ? "" : result.output.substr(after), c.message.empty() ? "" : c.message + "\n");

    const Listing listing = listingOf(dir);
    EXPECT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing.count(c.inputFile), 1u);
    ASSERT_EQ(listing.count(c.archiveName), 1u);
    EXPECT_EQ(listing.at(c.inputFile), input);
    const ReferenceArchive archive = readReferenceArchive(listing.at(c.archiveName));
    EXPECT_EQ(archive.fault, "");
    EXPECT_EQ(archive.restored, input);
  }
}

}  // namespace
}  // namespace zep::test
