// SPDX-License-Identifier: MIT
// zep-down run as a program: archives restored under the name typed at the
// prompt, the prompt's refusals, the plain final screen, and files that are
// not restorable left exactly as they were, with nothing else left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/fault_texts.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_edits.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

using test::Bytes;
using test::cut;
using test::everyValue;
using test::skewed;
using test::TempDir;

test::ProgramResult runDown(const TempDir& dir, std::vector<std::string> arguments, const std::string& typed) {
  test::ProgramRun run;
  run.arguments = std::move(arguments);
  run.directory = dir.path();
  run.input = typed;
  return test::runProgram(ZEP_DOWN, run);
}

std::string finalScreen(const std::string& typed) {
  return "Decompressing Zep... Zep Decompression:\nFINISHED\n\n Enter Original Filename:" + typed + "\n";
}

TEST(ZepDownProgram, RestoresUnderTheTypedName) {
  struct Case {
    const char* name;
    Bytes input;
    std::string archiveFile;  // as it lies in the directory
    std::string argument;     // as typed on the command line
    std::string typed;        // at the prompt
    std::string restoredFile; // what the directory holds afterwards
  };
  const std::vector<Case> cases = {
      {"over 20000 bytes", skewed(23456, 4, 0.08), "BIG.ZEP", "BIG.ZEP", "BIG.DAT", "BIG.DAT"},
      {"one byte value only", Bytes(7000, 'q'), "Q.ZEP", "Q.ZEP", "q.txt", "q.txt"},
      {"all 256 values", everyValue(3), "ALL.ZEP", "ALL.ZEP", "ALL.BIN", "ALL.BIN"},
      {"a single byte", Bytes{0x00}, "ONE.ZEP", "ONE.ZEP", "ONE", "ONE"},
      {"lower-case name on the command line", skewed(3000, 8, 0.08), "notes.zep", "notes.zep", "notes.txt", "notes.txt"},
      {"name without the extension", skewed(100, 9, 0.08), "PLAIN", "PLAIN", "PLAIN.TXT", "PLAIN.TXT"},
      {"file name in mixed case", skewed(1500, 10, 0.08), "Mixed.Zep", "MIXED.ZEP", "Mixed.txt", "Mixed.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::writeFile(dir.file(c.archiveFile), test::buildArchive(c.input));
    const test::ProgramResult result = runDown(dir, {c.argument}, c.typed + "\n");
    EXPECT_EQ(result.exitStatus, 0) << c.name << "\n" << result.output;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.restoredFile}) << c.name << "\n" << result.output;
    if (test::fileExists(dir.file(c.restoredFile))) {
      EXPECT_EQ(test::readFile(dir.file(c.restoredFile)), c.input) << c.name;
    }
  }
}

// Files compressed by zep-up come back byte for byte under the typed name.
TEST(ZepDownProgram, RoundTripsThroughZepUp) {
  struct Case {
    const char* name;
    Bytes input;
  };
  const std::vector<Case> cases = {
      {"a single byte", Bytes{0x41}},
      {"text over 20000 bytes", test::text(21000, 15)},
      {"skewed bytes, 23456", skewed(23456, 12, 0.08)},
      {"one byte value only", Bytes(12000, 0x00)},
      {"all 256 values", everyValue(3)},
      {"exactly one input block", skewed(10000, 13, 0.08)},
      {"broad random, 70001 bytes", test::uniform(70001, 99)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::writeFile(dir.file("input.bin"), c.input);
    test::ProgramRun up;
    up.arguments = {"input.bin"};
    up.directory = dir.path();
    const test::ProgramResult packed = test::runProgram(ZEP_UP, up);
    ASSERT_EQ(packed.exitStatus, 0) << c.name << "\n" << packed.output;
    std::string archive;
    for (const std::string& entry : dir.entries()) {
      if (entry != "input.bin") archive = entry;
    }
    ASSERT_EQ(dir.entries().size(), 2u) << c.name;

    const test::ProgramResult result = runDown(dir, {archive}, "back.bin\n");
    EXPECT_EQ(result.exitStatus, 0) << c.name << "\n" << result.output;
    EXPECT_EQ(result.output, finalScreen("back.bin")) << c.name;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"back.bin", "input.bin"})) << c.name;
    if (test::fileExists(dir.file("back.bin"))) {
      EXPECT_EQ(test::readFile(dir.file("back.bin")), c.input) << c.name;
    }
  }
}

TEST(ZepDownProgram, ArchiveInAnotherDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  const Bytes input = skewed(8000, 14, 0.08);
  test::writeFile(dir.file("sub/ARC.ZEP"), test::buildArchive(input));
  const test::ProgramResult result = runDown(dir, {"sub/arc.zep"}, "sub/arc.txt\n");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
  std::vector<std::string> inSub;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("sub"))) {
    inSub.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(inSub, std::vector<std::string>{"arc.txt"}) << result.output;
  if (test::fileExists(dir.file("sub/arc.txt"))) {
    EXPECT_EQ(test::readFile(dir.file("sub/arc.txt")), input);
  }
}

TEST(ZepDownProgram, PermissionBitsComeFromTheArchive) {
  TempDir dir;
  const Bytes input = skewed(500, 2, 0.08);
  test::writeFile(dir.file("P.ZEP"), test::buildArchive(input));
  ASSERT_EQ(::chmod(dir.file("P.ZEP").c_str(), 0604), 0);
  const test::ProgramResult result = runDown(dir, {"P.ZEP"}, "P.TXT\n");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("P.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(test::readFile(dir.file("P.TXT")), input);
}

TEST(ZepDownProgram, FinalScreenInPlainText) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  // Under 1024 bytes no percentage is shown; above it every percentage is
  // covered by the finish text, which is longer than " 100 %".
  for (const Case& c : std::vector<Case>{{"small", 700}, {"4096 bytes", 4096}, {"12345 bytes", 12345}}) {
    TempDir dir;
    const Bytes input = skewed(c.size, 6, 0.08);
    test::writeFile(dir.file("README.ZEP"), test::buildArchive(input));
    const test::ProgramResult result = runDown(dir, {"README.ZEP"}, "README.TXT\n");
    EXPECT_EQ(result.exitStatus, 0) << c.name;
    EXPECT_EQ(result.output, finalScreen("README.TXT")) << c.name;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"README.TXT"}) << c.name;
  }
}

// An archive whose codes end on a byte, without the whole zero byte that
// completes them: restored in full and renamed, the finish screen telling
// that the file lacked its last byte; with the byte, nothing is told.
TEST(ZepDownProgram, AnArchiveWithoutItsLastByteIsRestoredAndTold) {
  const Bytes input{0x41, 0x41, 0x41};
  const Bytes whole = test::buildArchive(input);
  ASSERT_EQ(whole.back(), 0x00) << "the codes end on a byte";
  for (const bool lacking : {true, false}) {
    SCOPED_TRACE(lacking ? "without its last byte" : "whole");
    TempDir dir;
    test::writeFile(dir.file("AAA.ZEP"), lacking ? cut(whole, whole.size() - 1) : whole);
    const test::ProgramResult result = runDown(dir, {"AAA.ZEP"}, "AAA.TXT\n");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::string notice = lacking ? "The Archive Lacks Its Last Byte\n" : "";
    EXPECT_EQ(result.output, "Decompressing Zep... Zep Decompression:\nFINISHED\n" + notice +
                                 "\n Enter Original Filename:AAA.TXT\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"AAA.TXT"});
    EXPECT_EQ(test::readFile(dir.file("AAA.TXT")), input);
  }
}

// An empty answer, or none at all, is the choice to keep the archive's name:
// no rename is tried and the run has finished.
TEST(ZepDownProgram, EmptyAnswerLeavesTheRestoredBytesUnderTheArchiveName) {
  struct Case {
    std::string typed;
    std::string echoed;  // as the plain screen shows it, trailing blanks dropped
  };
  for (const Case& c : {Case{"\n", ""}, Case{"   \n", ""}, Case{"\"\"\n", "\"\""}, Case{"", ""}}) {
    SCOPED_TRACE("typed: " + c.typed);
    TempDir dir;
    const Bytes input = skewed(2500, 3, 0.08);
    test::writeFile(dir.file("KEEP.ZEP"), test::buildArchive(input));
    const test::ProgramResult result = runDown(dir, {"KEEP.ZEP"}, c.typed);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, finalScreen(c.echoed)) << "no message follows the answer";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"KEEP.ZEP"});
    EXPECT_EQ(test::readFile(dir.file("KEEP.ZEP")), input);
  }
}

// A refused rename is a failure: its message stays on the screen, and the
// restored bytes stay under the archive's name.
TEST(ZepDownProgram, RefusedRenameFailsTheRun) {
  TempDir dir;
  const Bytes input = skewed(2500, 4, 0.08);
  test::writeFile(dir.file("KEEP.ZEP"), test::buildArchive(input));
  test::writeFile(dir.file("TAKEN.TXT"), test::bytesOf("a file of that name"));
  const test::ProgramResult result = runDown(dir, {"KEEP.ZEP"}, "TAKEN.TXT\n");
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(result.output, finalScreen("TAKEN.TXT") + "Rename refused: a file of the new name exists\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"KEEP.ZEP", "TAKEN.TXT"}));
  EXPECT_EQ(test::readFile(dir.file("KEEP.ZEP")), input);
  EXPECT_EQ(test::readFile(dir.file("TAKEN.TXT")), test::bytesOf("a file of that name"));
}

// An answer longer than any name the system takes is refused as soon as it
// is that long, however much more input there would be; the restored bytes
// keep the archive's name. Up to that length the answer is taken, also when
// the input ends without a line end.
TEST(ZepDownProgram, AnswerLongerThanAnyNameIsRefusedAtOnce) {
  const std::string tooLong = "Answer too long: a file name has at most 4095 bytes";
  struct Case {
    const char* name;
    std::string inputPath;  // standard input from this file, else `typed` through a pipe
    std::string typed;
    int exitStatus;
    std::string after;      // what follows the prompt on the plain screen
    std::string restoredAt;
  };
  TempDir inputs;
  test::writeFile(inputs.file("long-line"), std::string(100000, 'n') + "\n");
  const std::vector<Case> cases = {
      {"endless zero bytes", "/dev/zero", "", 1, "\n" + tooLong + "\n", "LONG.ZEP"},
      {"a long line from a file", inputs.file("long-line"), "", 1, "\n" + tooLong + "\n", "LONG.ZEP"},
      {"a long line through a pipe", "", std::string(100000, 'n') + "\n", 1, "\n" + tooLong + "\n", "LONG.ZEP"},
      {"a last line without its line end", "", "SHORT.TXT", 0, "SHORT.TXT\n", "SHORT.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes input = skewed(1500, 5, 0.08);
    test::writeFile(dir.file("LONG.ZEP"), test::buildArchive(input));
    test::ProgramRun run;
    run.arguments = {"LONG.ZEP"};
    run.directory = dir.path();
    run.input = c.typed;
    const int inputFd = c.inputPath.empty() ? -1 : ::open(c.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (!c.inputPath.empty()) {
      ASSERT_GE(inputFd, 0) << c.inputPath;
    }
    run.inputFd = inputFd;
    run.timeoutSeconds = 20;
    const test::ProgramResult result = test::runProgram(ZEP_DOWN, run);
    if (inputFd >= 0) ::close(inputFd);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output.substr(0, 300);
    EXPECT_EQ(result.output, finalScreen("").substr(0, finalScreen("").size() - 1) + c.after);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.restoredAt});
    EXPECT_EQ(test::readFile(dir.file(c.restoredAt)), input);
  }
}

// The answer is read from a file without taking anything past its line end,
// so that the lines after it are left to whoever reads on.
TEST(ZepDownProgram, AnswerFromAFileLeavesTheLinesAfterIt) {
  TempDir dir;
  const Bytes first = skewed(1200, 6, 0.08);
  const Bytes second = skewed(1300, 7, 0.08);
  test::writeFile(dir.file("ONE.ZEP"), test::buildArchive(first));
  test::writeFile(dir.file("TWO.ZEP"), test::buildArchive(second));
  TempDir inputs;
  test::writeFile(inputs.file("answers"), std::string("one.txt\ntwo.txt\n"));
  // Both runs read the one open file, as two commands of a script do.
  const int answers = ::open(inputs.file("answers").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(answers, 0);
  for (const char* archive : {"ONE.ZEP", "TWO.ZEP"}) {
    test::ProgramRun run;
    run.arguments = {archive};
    run.directory = dir.path();
    run.inputFd = answers;
    const test::ProgramResult result = test::runProgram(ZEP_DOWN, run);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
  }
  ::close(answers);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(test::readFile(dir.file("one.txt")), first);
  EXPECT_EQ(test::readFile(dir.file("two.txt")), second);
}

TEST(ZepDownProgram, CommaAnswerIsAskedAgain) {
  TempDir dir;
  const Bytes input = skewed(900, 5, 0.08);
  test::writeFile(dir.file("TWO.ZEP"), test::buildArchive(input));
  const test::ProgramResult result = runDown(dir, {"TWO.ZEP"}, "FIRST,SECOND\nGOOD.TXT\n");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(result.output,
            "Decompressing Zep... Zep Decompression:\nFINISHED\n\n Enter Original Filename:FIRST,SECOND\n\n"
            "Redo from start\n Enter Original Filename:GOOD.TXT\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"GOOD.TXT"});
  EXPECT_EQ(test::readFile(dir.file("GOOD.TXT")), input);
}

TEST(ZepDownProgram, UsageScreenWithoutAName) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
    TempDir dir;
    const test::ProgramResult result = runDown(dir, arguments, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(dir.entries().empty());
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
      rows.push_back(result.output.substr(start, end - start));
    }
    ASSERT_EQ(rows.size(), 13u) << result.output;
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "  \u00AB ZeP-Down Requires A Filename With The .ZEP Extension On The Command Line \u00BB");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[8], "");
  }
}

TEST(ZepDownProgram, NameOfNoFileCreatesNothing) {
  TempDir dir;
  const test::ProgramResult result = runDown(dir, {"MISSING.ZEP"}, "X\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output.find("\nFile not found\n"), std::string::npos) << result.output;
  EXPECT_TRUE(dir.entries().empty());
}

// A FIFO or a device as archive: the system reports no length, so it is
// refused as an empty file is, at once; nothing waits on the FIFO, no device
// is read, and nothing is left behind.
TEST(ZepDownProgram, FifoOrDeviceIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string target;  // what the archive's name leads to; empty: a FIFO in the directory
  };
  for (const Case& c : {Case{"a FIFO", ""}, Case{"a link to /dev/zero", "/dev/zero"},
                        Case{"a link to /dev/null", "/dev/null"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.target.empty()) {
      ASSERT_EQ(::mkfifo(dir.file("PIPE.ZEP").c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(c.target, dir.file("PIPE.ZEP"));
    }
    test::ProgramRun run;
    run.arguments = {"PIPE.ZEP"};
    run.directory = dir.path();
    run.input = "X\n";
    run.timeoutSeconds = 10;
    const test::ProgramResult result = test::runProgram(ZEP_DOWN, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_EQ(result.output, std::string("\n") + SHORT_HEADER_MESSAGE + "\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"PIPE.ZEP"});
  }
}

TEST(ZepDownProgram, DirectoryIsNotRestored) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("SUB.ZEP"));
  const test::ProgramResult result = runDown(dir, {"SUB.ZEP"}, "X\n");
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SUB.ZEP"});
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("SUB.ZEP")));
}

// Files that are no restorable archive: the message, status 1, and the file
// exactly as it was, with no temporary file beside it. Besides the damaged
// archives of every layer, two that zep-down finds only after it has written
// whole output blocks.
TEST(ZepDownProgram, DamagedFilesAreLeftAsTheyWere) {
  using test::ABSENT;
  using test::innerRecord;
  using test::leafRecord;
  struct Case {
    std::string name;
    Bytes file;
    const char* message;
  };
  std::vector<Case> cases;
  for (const test::DamagedArchive& damaged : test::damagedArchives()) {
    cases.push_back({damaged.name, damaged.bytes, damaged.message});
  }
  const Bytes long1 = test::buildArchive(Bytes(60000, 'z'));
  cases.push_back({"cut after whole output blocks", cut(long1, 8 + 4000), CUT_OFF_MESSAGE});
  // Long enough for the codes it announces: the absent branch is met only
  // by decoding.
  cases.push_back({"walk into an absent child after whole output blocks",
                   test::archiveOf(9000, 1, 0, {innerRecord(1, ABSENT), leafRecord(65)},
                                   std::string(8000, '1') + "0" + std::string(999, '1')),
                   ABSENT_CHILD_MESSAGE});
  // A file too short for what it announces is refused before a code is
  // decoded (and before room for the restored bytes is taken), as zep and
  // the library refuse it, though its first code walks into an absent branch.
  cases.push_back({"announces more codes than it holds, the first into an absent child",
                   test::archiveOf(1000, 1, 0, {innerRecord(1, ABSENT), leafRecord(65)}, "000"), CUT_OFF_MESSAGE});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeFile(dir.file("DAMAGED.ZEP"), c.file);
    const test::ProgramResult result = runDown(dir, {"DAMAGED.ZEP"}, "NEW.TXT\n");
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find(std::string("\n") + c.message + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"DAMAGED.ZEP"});
    EXPECT_EQ(test::readFile(dir.file("DAMAGED.ZEP")), c.file);
  }
}

}  // namespace
}  // namespace zep

namespace zep {
namespace {

// An archive's length is exact: what follows it is either the padding old
// file transfers added, which goes with the archive, or something the
// restore would destroy, which stops the run before the archive is touched.
TEST(ZepDownProgram, BytesAfterTheArchiveAreOnlyEverTransferPadding) {
  struct Case {
    const char* title;
    Bytes after;
    bool restored;
  };
  const Bytes input = skewed(3000, 4, 0.1);
  const Bytes archive = test::buildArchive(input);
  const std::vector<Case> cases = {
      {"nothing", {}, true},
      {"three end-of-file marks", Bytes(3, 0x1A), true},
      {"127 zero bytes", Bytes(127, 0x00), true},
      {"a transfer block of end-of-file marks", Bytes(128, 0x1A), false},
      {"marks and zeros mixed", Bytes{0x1A, 0x00, 0x1A}, false},
      {"one other byte", Bytes{'x'}, false},
      {"another archive", test::buildArchive(Bytes(40, 'b')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    Bytes file = archive;
    file.insert(file.end(), c.after.begin(), c.after.end());
    test::writeFile(dir.file("T.ZEP"), file);
    const test::ProgramResult result = runDown(dir, {"T.ZEP"}, "\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"T.ZEP"});
    if (c.restored) {
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_EQ(test::readFile(dir.file("T.ZEP")), input);
    } else {
      EXPECT_EQ(result.exitStatus, 1) << result.output;
      EXPECT_NE(result.output.find(std::to_string(c.after.size()) +
                                   " bytes follow the archive: zep -d restores joined archives\n"),
                std::string::npos)
          << result.output;
      EXPECT_EQ(test::readFile(dir.file("T.ZEP")), file);
    }
  }
}

}  // namespace
}  // namespace zep
