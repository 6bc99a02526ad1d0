// SPDX-License-Identifier: MIT
// zep-up as a user runs it: the final screen (printed as plain text when
// standard output is a pipe), the archive under its final name and with the
// input's permission bits, the work file gone, inputs without bytes, the
// refusal of the work file as input, and several runs at once in one
// directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

ProgramResult runZepUp(const TempDir& dir, const std::string& name) {
  ProgramRun run;
  run.arguments = {name};
  run.directory = dir.path();
  return runProgram(ZEP_UP, run);
}

TEST(CompressorEndToEnd, ShortFileEndsAsBaseNameZep) {
  TempDir dir;
  const Bytes input = {0x61, 0x61, 0x61, 0x61, 0x61, 0x62, 0x62, 0x63, 0x20, 0x64};
  writeFile(dir.file("ten.txt"), input);
  const ProgramResult result = runZepUp(dir, "ten.txt");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output,
            "Analyzing Input File....\n"
            "Compressing ZEP...\n"
            "Before: 10\n"
            "After: 27\n"
            "Overall Compression:-170 %\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"TEN.zep", "ten.txt"}));
  EXPECT_EQ(readFile(dir.file("TEN.zep")),
            (Bytes{0x0A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x60, 0x16, 0x04, 0x11, 0xC0, 0x48,
                   0x18, 0x66, 0x81, 0x00, 0x51, 0x9E, 0x04, 0x41, 0xC6, 0x93, 0x7D, 0x44, 0x80}));
  EXPECT_EQ(readFile(dir.file("ten.txt")), input);
}

TEST(CompressorEndToEnd, LongFileReportAndArchive) {
  TempDir dir;
  const Bytes input = text(25000, 7);
  writeFile(dir.file("notes.tar.gz"), input);
  // An empty leftover work file from an earlier run makes way.
  writeFile(dir.file("output.zep"), Bytes{});
  const ProgramResult result = runZepUp(dir, "notes.tar.gz");
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_EQ(dir.entries(), (std::vector<std::string>{"NOTES.zep", "notes.tar.gz"}));
  const Bytes archive = readFile(dir.file("NOTES.zep"));
  const ReferenceArchive read = readReferenceArchive(archive);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.restored, input);
  EXPECT_EQ(static_cast<std::int64_t>(archive.size()), 8 + read.totalBits / 8 + 1);
  const std::int64_t overall = 100 - static_cast<std::int64_t>(archive.size()) * 100 / 25000;
  EXPECT_EQ(result.output,
            "Analyzing Input File......\n"
            "Compressing ZEP...\n"
            "Before: 25000\n"
            "After: " + std::to_string(archive.size()) + "\n"
            "Overall Compression: " + std::to_string(overall) + " %\n");
}

TEST(CompressorEndToEnd, WorkFileAsInputIsRefused) {
  for (const std::string& name : {std::string("output.zep"), std::string("second.name")}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const Bytes precious = text(3000, 3);
    writeFile(dir.file("output.zep"), precious);
    if (name != "output.zep") {
      ASSERT_EQ(::link(dir.file("output.zep").c_str(), dir.file(name).c_str()), 0);
    }
    const ProgramResult result = runZepUp(dir, name);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("work file output.zep"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Compressing ZEP..."), std::string::npos);
    EXPECT_EQ(readFile(dir.file("output.zep")), precious);
    EXPECT_EQ(dir.entries().size(), name == "output.zep" ? 1U : 2U);
  }
}

TEST(CompressorEndToEnd, InputsWithoutBytesAreNotFoundAtOnce) {
  // Devices and FIFOs report a length of 0: they get the report an empty
  // file gets, without waiting for a writer or reading a device.
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> make;
  };
  const std::vector<Case> cases = {
      {"empty.txt", [](const TempDir& dir) { writeFile(dir.file("empty.txt"), Bytes{}); }},
      {"/dev/null", [](const TempDir&) {}},
      {"/dev/zero", [](const TempDir&) {}},
      {"pipe.in", [](const TempDir& dir) { ASSERT_EQ(::mkfifo(dir.file("pipe.in").c_str(), 0644), 0); }},
      {"zero.lnk", [](const TempDir& dir) { ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.lnk").c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    const std::vector<std::string> before = dir.entries();
    ProgramRun run;
    run.arguments = {c.name};
    run.directory = dir.path();
    run.timeoutSeconds = 10;
    const ProgramResult result = runProgram(ZEP_UP, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    std::string shown = c.name;
    for (char& letter : shown) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    EXPECT_EQ(result.output, "Analyzing Input File...\n" + shown + " File Not Found\n");
    EXPECT_EQ(dir.entries(), before);
  }
}

TEST(CompressorEndToEnd, ArchiveTakesTheInputsPermissionBits) {
  // Whatever the umask: a private file gives a private archive.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0444}, mode_t{0755}, mode_t{04711}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    writeFile(dir.file("private.txt"), text(3000, 5));
    ASSERT_EQ(::chmod(dir.file("private.txt").c_str(), mode), 0);
    const ProgramResult result = runZepUp(dir, "private.txt");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    struct stat archive {};
    ASSERT_EQ(::stat(dir.file("PRIVATE.zep").c_str(), &archive), 0);
    EXPECT_EQ(archive.st_mode & 07777, mode & 0777);
  }
}

TEST(CompressorEndToEnd, DotsInTheDirectoryPartStayThere) {
  struct Case {
    std::string inputName;
    std::string archive;  // where the archive ends, from the directory of the run
  };
  for (const Case& c : std::vector<Case>{{"./a.txt", "A.zep"}, {"v1.2/a.txt", "v1.2/A.zep"}, {"plain.txt", "PLAIN.zep"}}) {
    SCOPED_TRACE(c.inputName);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("v1.2").c_str(), 0755), 0);
    const Bytes input = text(2000, 11);
    writeFile(dir.file(c.inputName), input);
    const ProgramResult result = runZepUp(dir, c.inputName);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    ASSERT_TRUE(fileExists(dir.file(c.archive))) << result.output;
    EXPECT_EQ(readReferenceArchive(readFile(dir.file(c.archive))).restored, input);
    EXPECT_FALSE(fileExists(dir.file("output.zep")));
  }
}

TEST(CompressorEndToEnd, InputTooLongForTheCountsStopsBeforeTheWorkFile) {
  TempDir dir;
  // A sparse file one byte past the longest input takes no disk space.
  const int fd = ::open(dir.file("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool sized = ::ftruncate(fd, 2147483392) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "this file system cannot hold a 2 GiB sparse file";
  const ProgramResult result = runZepUp(dir, "huge.bin");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, "Analyzing Input File...\nOverflow\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.bin"}));
}

TEST(CompressorEndToEnd, RunsAtOnceInOneDirectoryKeepTheirOwnArchives) {
  TempDir dir;
  constexpr int runs = 6;
  // The names start as a std::string: GCC 12 at -O3 reads "literal" +
  // temporary as an overlapping copy and gives a false -Wrestrict.
  const auto inputName = [](int i) { return std::string("f") + std::to_string(i) + ".txt"; };
  std::vector<Bytes> inputs;
  for (int i = 0; i < runs; ++i) {
    inputs.push_back(text(40000 + 37000 * static_cast<std::size_t>(i), 100U + static_cast<unsigned>(i)));
    // A different spread of byte values per file, so archives cannot pass for each other.
    for (std::size_t k = 0; k < inputs.back().size(); k += 97) inputs.back()[k] = static_cast<std::uint8_t>(i * 40 + k % 30);
    writeFile(dir.file(inputName(i)), inputs.back());
  }
  std::vector<std::future<ProgramResult>> started;
  for (int i = 0; i < runs; ++i) {
    started.push_back(std::async(std::launch::async, [&dir, &inputName, i] { return runZepUp(dir, inputName(i)); }));
  }
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    const ProgramResult result = started[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(result.exitStatus, 0) << result.output;
  }
  EXPECT_FALSE(fileExists(dir.file("output.zep")));
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    const std::string archiveName = dir.file(std::string("F") + std::to_string(i) + ".zep");
    ASSERT_TRUE(fileExists(archiveName));
    const ReferenceArchive read = readReferenceArchive(readFile(archiveName));
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.restored, inputs[static_cast<std::size_t>(i)]);
    EXPECT_EQ(readFile(dir.file(inputName(i))), inputs[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(dir.entries().size(), 2U * runs);
}

}  // namespace
}  // namespace zep::test
