// SPDX-License-Identifier: MIT
// The installed tree: `cmake --install` into a scratch prefix (and under
// DESTDIR) gives the programs, their aliases, the manual pages compressed as
// Debian asks, zep's bash completion and the copyright and changelog, and
// the installed programs make a round trip from there, zep on the library
// installed beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// Runs `cmake --install` of this build into `prefix`.
ProgramResult install(const std::string& prefix, const std::vector<std::string>& environment = {}) {
  ProgramRun run;
  run.arguments = {"--install", ZEP_BUILD_DIR, "--prefix", prefix};
  run.environment = environment;
  run.timeoutSeconds = 120;
  return runProgram(ZEP_CMAKE_COMMAND, run);
}

std::string linkTarget(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A file compressed as `gzip -9n` does, which Debian asks of manual pages and
// changelogs: the header records the best compression (extra flags 2) and
// neither the original name nor a time stamp, and it restores to `source`.
void expectPolicyGzip(const std::string& path, const std::string& source) {
  SCOPED_TRACE(path);
  const Bytes compressed = readFile(path);
  ASSERT_GE(compressed.size(), 10U);
  EXPECT_EQ(compressed[0], 0x1F);
  EXPECT_EQ(compressed[1], 0x8B);
  EXPECT_EQ(compressed[2], 8) << "deflate";
  EXPECT_EQ(compressed[3] & 0x08, 0) << "no original file name";
  EXPECT_EQ(compressed[4] | compressed[5] | compressed[6] | compressed[7], 0) << "no time stamp";
  EXPECT_EQ(compressed[8], 2) << "best compression";
  ProgramRun run;
  run.arguments = {"-dc", path};
  const ProgramResult restored = runProgram(ZEP_GZIP, run);
  ASSERT_EQ(restored.exitStatus, 0) << restored.output;
  const Bytes original = readFile(source);
  EXPECT_EQ(restored.output, std::string(original.begin(), original.end()));
}

// Everything an installed tree must hold, checked in one place for both ways
// of installing.
void expectInstalledTree(const std::string& root) {
  const std::string source(ZEP_SOURCE_DIR);
  for (const std::string program : {"zep-up", "zep-down"}) {
    EXPECT_TRUE(isExecutableFile(root + "/bin/" + program)) << program;
    const std::string page = "/share/man/man1/" + program + ".1.gz";
    ASSERT_TRUE(fileExists(root + page)) << page;
    expectPolicyGzip(root + page, source + "/docs/man/" + program + ".1");
  }
  // Relative links, so the tree works wherever it was put.
  EXPECT_EQ(linkTarget(root + "/bin/ZEP-UP"), "zep-up");
  EXPECT_EQ(linkTarget(root + "/bin/ZEP-DOWN"), "zep-down");
  EXPECT_EQ(linkTarget(root + "/share/man/man1/ZEP-UP.1.gz"), "zep-up.1.gz");
  EXPECT_EQ(linkTarget(root + "/share/man/man1/ZEP-DOWN.1.gz"), "zep-down.1.gz");
  EXPECT_FALSE(fileExists(root + "/share/man/man1/zep-up.1")) << "only the compressed pages";
  EXPECT_EQ(readFile(root + "/share/doc/zep/copyright"), readFile(source + "/cmake/debian/copyright"));
  expectPolicyGzip(root + "/share/doc/zep/changelog.gz", std::string(ZEP_BUILD_DIR) + "/debian/changelog");
  // zep, its restoring name, its page and its bash completion.
  EXPECT_TRUE(isExecutableFile(root + "/bin/zep"));
  EXPECT_EQ(linkTarget(root + "/bin/unzep"), "zep");
  ASSERT_TRUE(fileExists(root + "/share/man/man1/zep.1.gz"));
  expectPolicyGzip(root + "/share/man/man1/zep.1.gz", source + "/docs/man/zep.1");
  EXPECT_EQ(linkTarget(root + "/share/man/man1/unzep.1.gz"), "zep.1.gz");
  const std::string completions = root + "/share/bash-completion/completions/";
  ASSERT_TRUE(fileExists(completions + "zep"));
  EXPECT_EQ(readFile(completions + "zep"), readFile(std::string(ZEP_SOURCE_DIR) + "/zep/completion.bash"));
  EXPECT_EQ(linkTarget(completions + "unzep"), "zep");
}

TEST(Install, PrefixHoldsProgramsAliasesAndManualPages) {
  TempDir prefix;
  const ProgramResult result = install(prefix.path());
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  expectInstalledTree(prefix.path());
}

TEST(Install, DestdirIsPutBeforeThePrefix) {
  TempDir stage;
  const ProgramResult result = install("/opt/zep", {"DESTDIR=" + stage.path()});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(stage.entries(), std::vector<std::string>{"opt"}) << "nothing outside the staged prefix";
  expectInstalledTree(stage.path() + "/opt/zep");
}

TEST(Install, AliasStartsTheProgram) {
  TempDir prefix;
  ASSERT_EQ(install(prefix.path()).exitStatus, 0);
  TempDir work;
  ProgramRun run;
  run.directory = work.path();
  const ProgramResult result = runProgram(prefix.path() + "/bin/ZEP-UP", run);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("File Compression Utility"), std::string::npos) << result.output;
  EXPECT_TRUE(work.entries().empty()) << "the usage screen touches no file";
}

TEST(Install, RoundTripWithTheInstalledPrograms) {
  TempDir prefix;
  ASSERT_EQ(install(prefix.path()).exitStatus, 0);

  // Every byte value, a long run and some text: more than one input block.
  Bytes original;
  for (int round = 0; round < 60; ++round) {
    for (int value = 0; value < 256; ++value) original.push_back(static_cast<std::uint8_t>(value));
  }
  original.insert(original.end(), 5000, 'z');
  const std::string text = "The installed programs restore what they packed.\n";
  for (int line = 0; line < 200; ++line) original.insert(original.end(), text.begin(), text.end());

  TempDir work;
  writeFile(work.file("sample.dat"), original);
  ProgramRun up;
  up.directory = work.path();
  up.arguments = {"sample.dat"};
  const ProgramResult packed = runProgram(prefix.path() + "/bin/zep-up", up);
  ASSERT_EQ(packed.exitStatus, 0) << packed.output;
  ASSERT_EQ(work.entries(), (std::vector<std::string>{"SAMPLE.zep", "sample.dat"})) << packed.output;
  EXPECT_LT(readFile(work.file("SAMPLE.zep")).size(), original.size());

  // The original goes, so the restore's rename has a free name to take.
  ASSERT_EQ(::unlink(work.file("sample.dat").c_str()), 0);
  ProgramRun down;
  down.directory = work.path();
  down.arguments = {"SAMPLE.ZEP"};
  down.input = "sample.dat\n";
  const ProgramResult restored = runProgram(prefix.path() + "/bin/ZEP-DOWN", down);
  ASSERT_EQ(restored.exitStatus, 0) << restored.output;
  ASSERT_EQ(work.entries(), std::vector<std::string>{"sample.dat"}) << restored.output;
  EXPECT_EQ(readFile(work.file("sample.dat")), original);
}

TEST(Install, ZepRunsOnTheLibraryOfItsPrefix) {
  TempDir prefix;
  ASSERT_EQ(install(prefix.path()).exitStatus, 0);
  const std::string zep = prefix.path() + "/bin/zep";
  if (ZEP_PROGRAM_ON_SHARED_LIBRARY) {
    // Not the build's library, which the build's zep is linked to: the one
    // of the prefix, whichever the prefix is.
    const std::string library = loadedLibrary(zep, "libzep.so.3");
    ASSERT_FALSE(library.empty()) << "the loader finds no libzep.so.3 for " << zep;
    EXPECT_EQ(std::filesystem::canonical(library),
              std::filesystem::canonical(prefix.path() + "/" ZEP_LIBDIR "/libzep.so.3"));
  }
  TempDir work;
  const std::string text = "zep and unzep from the prefix.\n";
  writeFile(work.file("note.txt"), text);
  ProgramRun compress;
  compress.directory = work.path();
  compress.arguments = {"note.txt"};
  const ProgramResult compressed = runProgram(zep, compress);
  ASSERT_EQ(compressed.exitStatus, 0) << compressed.output;
  ProgramRun restore;
  restore.directory = work.path();
  restore.arguments = {"note.txt.zep"};
  const ProgramResult restored = runProgram(prefix.path() + "/bin/unzep", restore);
  ASSERT_EQ(restored.exitStatus, 0) << restored.output;
  EXPECT_EQ(work.entries(), std::vector<std::string>{"note.txt"});
  EXPECT_EQ(readFile(work.file("note.txt")), Bytes(text.begin(), text.end()));
}

}  // namespace
}  // namespace zep::test
