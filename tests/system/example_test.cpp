// SPDX-License-Identifier: MIT
// The programs of examples/ built against the installed library, as a user
// of it would build them: this build installed into a scratch prefix (and
// moved from where it was installed), the examples configured with
// find_package(zep) from there, built and run; a C program compiled with
// `-std=c11 -Wall -Wextra -Werror` and a C++ one with no standard flag of its
// own, with the flags pkg-config gives for zep.pc, which name the installed
// directories in each of pkg-config's ways (--define-prefix, a sysroot); and
// Python calling the installed library through ctypes. Each of them writes
// the known archives byte for byte and restores them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep::test {
namespace {

ProgramResult runCMake(const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.arguments = arguments;
  run.timeoutSeconds = 300;
  return runProgram(ZEP_CMAKE_COMMAND, run);
}

// A command line through the shell, for its redirections.
ProgramResult runShell(const std::string& line) {
  ProgramRun run;
  run.arguments = {"-c", line};
  run.timeoutSeconds = 120;
  return runProgram("/bin/sh", run);
}

struct Known {
  const char* name;
  Bytes input;
  Bytes archive;
};

// zep-up's archives of small inputs, as the format lays them out, and two
// larger ones as this build's library writes them.
std::vector<Known> knownArchives() {
  std::vector<Known> known = {
      {"single 0x41", Bytes{0x41}, Bytes{0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x14}},
      {"0x41 0x42", Bytes{0x41, 0x42}, Bytes{0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x60, 0x14, 0x06, 0x0A, 0x85, 0x00}},
      {"three 0x41", Bytes{0x41, 0x41, 0x41}, Bytes{0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x17, 0x00}},
      {"ten bytes", bytesOf("aaaaabbc d"),
       Bytes{0x0A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x60, 0x16, 0x04, 0x11, 0xC0, 0x48,
             0x18, 0x66, 0x81, 0x00, 0x51, 0x9E, 0x04, 0x41, 0xC6, 0x93, 0x7D, 0x44, 0x80}},
      {"text of 200 KiB", text(200 * 1024, 31), {}},
      {"every value", everyValue(5, 3), {}},
  };
  for (Known& k : known) {
    if (!k.archive.empty()) continue;
    if (!compressBuffer(k.input, k.archive)) throw std::runtime_error("cannot compress the sample");
  }
  return known;
}

class InstalledLibrary : public testing::Test {
 protected:
  // Installed under one prefix and moved to another before any use: the
  // CMake package and zep.pc find the library where the tree now lies.
  void SetUp() override {
    const ProgramResult installed = runCMake({"--install", ZEP_BUILD_DIR, "--prefix", dir.file("staged")});
    ASSERT_EQ(installed.exitStatus, 0) << installed.output;
    ASSERT_EQ(std::rename(dir.file("staged").c_str(), prefix().c_str()), 0);
  }
  std::string prefix() const { return dir.file("prefix"); }
  std::string libraryDir() const { return prefix() + "/" ZEP_LIBDIR; }

  // The C programs on every known archive: compress_buffer writes it byte
  // for byte; stream_restore restores it fed 1, 7 and 4096 bytes at a time,
  // and all of them joined into one stream.
  void expectCProgramsRestoreTheKnownArchives(const std::string& compressBuffer, const std::string& streamRestore) {
    Bytes joinedInputs;
    Bytes joinedArchives;
    for (const Known& known : knownArchives()) {
      SCOPED_TRACE(known.name);
      writeFile(dir.file("input"), known.input);
      writeFile(dir.file("archive"), known.archive);
      const ProgramResult compressed =
          runShell(compressBuffer + " < " + dir.file("input") + " > " + dir.file("made"));
      ASSERT_EQ(compressed.exitStatus, 0) << compressed.output;
      EXPECT_EQ(readFile(dir.file("made")), known.archive);
      for (const char* chunk : {"1", "7", "4096"}) {
        SCOPED_TRACE(chunk);
        const ProgramResult restored = runShell(streamRestore + " " + chunk + " < " + dir.file("archive") + " > " +
                                                dir.file("restored"));
        ASSERT_EQ(restored.exitStatus, 0) << restored.output;
        EXPECT_EQ(readFile(dir.file("restored")), known.input);
      }
      joinedInputs.insert(joinedInputs.end(), known.input.begin(), known.input.end());
      joinedArchives.insert(joinedArchives.end(), known.archive.begin(), known.archive.end());
    }
    writeFile(dir.file("joined"), joinedArchives);
    const ProgramResult restored =
        runShell(streamRestore + " 7 < " + dir.file("joined") + " > " + dir.file("restored"));
    ASSERT_EQ(restored.exitStatus, 0) << restored.output;
    EXPECT_EQ(readFile(dir.file("restored")), joinedInputs);
    // A cut archive is a fault, not a shorter output that passes.
    Bytes cut = knownArchives()[3].archive;
    cut.resize(cut.size() - 3);
    writeFile(dir.file("cut"), cut);
    const ProgramResult refused = runShell(streamRestore + " 7 < " + dir.file("cut") + " > /dev/null");
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_NE(refused.output.find(zep_fault_message(ZEP_FAULT_CUT_OFF)), std::string::npos) << refused.output;
  }

  TempDir dir;
};

void expectRoundTripOutput(const ProgramResult& ran) {
  ASSERT_EQ(ran.exitStatus, 0) << ran.output;
  EXPECT_NE(ran.output.find("libzep " ZEP_VERSION_STRING "\n"), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("originalSize 76, lastNode "), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("\nrestored\n"), std::string::npos) << ran.output;
}

TEST_F(InstalledLibrary, ExamplesBuildWithFindPackage) {
  const std::string build = dir.file("example");
  const ProgramResult configured =
      runCMake({"-S", std::string(ZEP_SOURCE_DIR) + "/examples", "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix(),
                "-DCMAKE_CXX_COMPILER=" ZEP_CXX_COMPILER, "-DCMAKE_C_COMPILER=" ZEP_C_COMPILER,
                "-DCMAKE_CXX_FLAGS=" ZEP_EXAMPLE_FLAGS, "-DCMAKE_C_FLAGS=" ZEP_EXAMPLE_FLAGS,
                "-DCMAKE_EXE_LINKER_FLAGS=" ZEP_EXAMPLE_FLAGS});
  ASSERT_EQ(configured.exitStatus, 0) << configured.output;
  const ProgramResult built = runCMake({"--build", build});
  ASSERT_EQ(built.exitStatus, 0) << built.output;
  expectRoundTripOutput(runProgram(build + "/round_trip", ProgramRun{}));
  expectCProgramsRestoreTheKnownArchives(build + "/compress_buffer", build + "/stream_restore");
}

// The words of pkg-config's answer, as compiler arguments.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (c == ' ' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// `compiler` on `arguments` with pkg-config's `flags`, the library found at
// run time in `libraryDir`, and this build's sanitizer flags.
ProgramResult compileWith(const char* compiler, std::vector<std::string> arguments,
                          const std::vector<std::string>& flags, const std::string& libraryDir) {
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  arguments.push_back("-Wl,-rpath," + libraryDir);
  for (const std::string& word : wordsOf(ZEP_EXAMPLE_FLAGS)) arguments.push_back(word);
  ProgramRun run;
  run.arguments = arguments;
  run.timeoutSeconds = 120;
  return runProgram(compiler, run);
}

TEST_F(InstalledLibrary, ExamplesBuildWithPkgConfigAsCAndCxx17) {
  if (std::string(ZEP_PKG_CONFIG).empty()) GTEST_SKIP() << "no pkg-config";
  ProgramRun query;
  query.arguments = {"--cflags", "--libs", "zep"};
  query.environment = {"PKG_CONFIG_PATH=" + libraryDir() + "/pkgconfig"};
  const ProgramResult flags = runProgram(ZEP_PKG_CONFIG, query);
  ASSERT_EQ(flags.exitStatus, 0) << flags.output;
  const auto compile = [&](const char* compiler, const std::vector<std::string>& arguments) {
    const ProgramResult compiled = compileWith(compiler, arguments, wordsOf(flags.output), libraryDir());
    EXPECT_EQ(compiled.exitStatus, 0) << compiled.output;
  };
  const std::string examples = std::string(ZEP_SOURCE_DIR) + "/examples/";
  // C++17 with no -std flag of the program's own: the compiler's default,
  // where that is C++17 or newer (GCC 12's); an older default (clang 14's
  // C++14) is raised to C++17 as the CMake package raises it.
  std::vector<std::string> cxx = {"-Wall", "-Wextra", "-Werror", examples + "round_trip.cpp", "-o", dir.file("round_trip")};
  if (ZEP_CXX_DEFAULT_STANDARD < 17) cxx.insert(cxx.begin(), "-std=c++17");
  compile(ZEP_CXX_COMPILER, cxx);
  for (const char* program : {"stream_restore", "compress_buffer"}) {
    compile(ZEP_C_COMPILER, {"-std=c11", "-Wall", "-Wextra", "-Werror", examples + program + ".c", "-o",
                             dir.file(program)});
  }
  ASSERT_FALSE(HasFailure());
  expectRoundTripOutput(runProgram(dir.file("round_trip"), ProgramRun{}));
  expectCProgramsRestoreTheKnownArchives(dir.file("compress_buffer"), dir.file("stream_restore"));
}

// Each way pkg-config is used leads to the installed files: the moved tree
// found through PKG_CONFIG_PATH; --define-prefix, in which pkg-config puts
// the directory two levels above zep.pc in place of its prefix (for
// lib/<multiarch>/pkgconfig that is <prefix>/lib); and a tree installed for
// /usr under a sysroot, as a cross build sees it, with and without
// --define-prefix. In each, the -I and -L directories are the tree's own
// include and library directories, and a C program built with the flags
// links and restores an archive.
TEST_F(InstalledLibrary, PkgConfigNamesTheInstalledDirectoriesInEveryMode) {
  if (std::string(ZEP_PKG_CONFIG).empty()) GTEST_SKIP() << "no pkg-config";
  const std::string sysroot = dir.file("sysroot");
  ProgramRun stage;
  stage.arguments = {"--install", ZEP_BUILD_DIR, "--prefix", "/usr"};
  stage.environment = {"DESTDIR=" + sysroot};
  stage.timeoutSeconds = 300;
  const ProgramResult staged = runProgram(ZEP_CMAKE_COMMAND, stage);
  ASSERT_EQ(staged.exitStatus, 0) << staged.output;

  struct Mode {
    const char* name;
    std::string root;  // the tree whose files the flags must name
    std::vector<std::string> environment;
    std::vector<std::string> options;
  };
  const std::string moved = prefix();
  const std::string sysrootUsr = sysroot + "/usr";
  const std::vector<Mode> modes = {
      {"moved prefix", moved, {"PKG_CONFIG_PATH=" + libraryDir() + "/pkgconfig"}, {}},
      {"moved prefix, --define-prefix", moved, {"PKG_CONFIG_PATH=" + libraryDir() + "/pkgconfig"}, {"--define-prefix"}},
      {"sysroot",
       sysrootUsr,
       {"PKG_CONFIG_LIBDIR=" + sysrootUsr + "/" ZEP_LIBDIR "/pkgconfig", "PKG_CONFIG_SYSROOT_DIR=" + sysroot},
       {}},
      {"sysroot, --define-prefix",
       sysrootUsr,
       {"PKG_CONFIG_LIBDIR=" + sysrootUsr + "/" ZEP_LIBDIR "/pkgconfig", "PKG_CONFIG_SYSROOT_DIR=" + sysroot},
       {"--define-prefix"}},
  };
  const Known known = knownArchives()[3];
  writeFile(dir.file("archive"), known.archive);
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const auto ask = [&](const char* what) {
      ProgramRun query;
      query.arguments = mode.options;
      query.arguments.push_back(what);
      query.arguments.push_back("zep");
      query.environment = mode.environment;
      const ProgramResult answer = runProgram(ZEP_PKG_CONFIG, query);
      EXPECT_EQ(answer.exitStatus, 0) << answer.output;
      return wordsOf(answer.output);
    };
    const std::vector<std::string> includes = ask("--cflags-only-I");
    const std::vector<std::string> libraries = ask("--libs-only-L");
    ASSERT_EQ(includes.size(), 1U) << testing::PrintToString(includes);
    ASSERT_EQ(libraries.size(), 1U) << testing::PrintToString(libraries);
    ASSERT_TRUE(includes[0].starts_with("-I") && libraries[0].starts_with("-L"));
    const std::string includeDir = includes[0].substr(2);
    const std::string libraryDir = libraries[0].substr(2);
    ASSERT_TRUE(fileExists(includeDir + "/zep/zep.h")) << includeDir;
    ASSERT_TRUE(fileExists(libraryDir + "/libzep.so")) << libraryDir;
    EXPECT_EQ(std::filesystem::canonical(includeDir), std::filesystem::canonical(mode.root + "/include"));
    EXPECT_EQ(std::filesystem::canonical(libraryDir), std::filesystem::canonical(mode.root + "/" ZEP_LIBDIR));

    std::vector<std::string> flags = ask("--cflags");
    for (const std::string& word : ask("--libs")) flags.push_back(word);
    const ProgramResult compiled = compileWith(
        ZEP_C_COMPILER,
        {"-std=c11", "-Wall", "-Wextra", "-Werror", std::string(ZEP_SOURCE_DIR) + "/examples/stream_restore.c", "-o",
         dir.file("stream_restore")},
        flags, libraryDir);
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.output;
    const ProgramResult restored =
        runShell(dir.file("stream_restore") + " 7 < " + dir.file("archive") + " > " + dir.file("restored"));
    ASSERT_EQ(restored.exitStatus, 0) << restored.output;
    EXPECT_EQ(readFile(dir.file("restored")), known.input);
  }
}

// Python's ctypes over the installed libzep.so.3: the whole-buffer calls on
// every known archive, in both directions.
TEST_F(InstalledLibrary, PythonCallsTheLibraryThroughCtypes) {
  if (std::string(ZEP_PYTHON).empty()) GTEST_SKIP() << "no python3";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime must come first in a process, before the interpreter";
#endif
  for (const Known& known : knownArchives()) {
    writeFile(dir.file(std::string(known.name) + ".in"), known.input);
    writeFile(dir.file(std::string(known.name) + ".zep"), known.archive);
  }
  const std::string script = std::string(ZEP_SOURCE_DIR) + "/examples/ctypes_round_trip.py";
  ProgramRun run;
  run.arguments = {script, libraryDir() + "/libzep.so.3"};
  for (const Known& known : knownArchives()) run.arguments.push_back(dir.file(known.name));
  run.timeoutSeconds = 120;
  const ProgramResult ran = runProgram(ZEP_PYTHON, run);
  ASSERT_EQ(ran.exitStatus, 0) << ran.output;
  EXPECT_NE(ran.output.find("libzep " ZEP_VERSION_STRING), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find(std::to_string(knownArchives().size()) + " archives byte for byte"), std::string::npos)
      << ran.output;
}

// The text between the first `open` after `from` and the next `close` in
// README.md ("" when there is none).
std::string readmeText(const std::string& from, const std::string& open, const std::string& close) {
  const Bytes bytes = readFile(std::string(ZEP_SOURCE_DIR) + "/README.md");
  const std::string readme(bytes.begin(), bytes.end());
  const std::size_t at = readme.find(from);
  if (at == std::string::npos) return "";
  const std::size_t start = readme.find(open, at + from.size());
  if (start == std::string::npos) return "";
  const std::size_t end = readme.find(close, start + open.size());
  return end == std::string::npos ? "" : readme.substr(start + open.size(), end - start - open.size());
}

// The README's C example, built as C11 against the installed library,
// prints what the README says it prints.
TEST_F(InstalledLibrary, TheReadmesCExamplePrintsWhatTheReadmeSays) {
  const std::string example = readmeText("## The library", "```c\n", "```\n");
  ASSERT_NE(example, "") << "the README has no C example";
  const std::string promised = readmeText("## The library", "`./hello` prints `", "`");
  ASSERT_NE(promised, "") << "the README does not say what the example prints";
  writeFile(dir.file("hello.c"), Bytes(example.begin(), example.end()));
  ProgramRun compile;
  compile.arguments = {"-std=c11", "-Wall", "-Wextra", "-Werror", dir.file("hello.c"), "-I" + prefix() + "/include",
                       "-L" + libraryDir(), "-lzep", "-Wl,-rpath," + libraryDir(), "-o", dir.file("hello")};
  for (const std::string& word : wordsOf(ZEP_EXAMPLE_FLAGS)) compile.arguments.push_back(word);
  compile.timeoutSeconds = 120;
  const ProgramResult compiled = runProgram(ZEP_C_COMPILER, compile);
  ASSERT_EQ(compiled.exitStatus, 0) << compiled.output;
  const ProgramResult ran = runProgram(dir.file("hello"), ProgramRun{});
  EXPECT_EQ(ran.exitStatus, 0) << ran.output;
  EXPECT_EQ(ran.output, promised + "\n");
}

}  // namespace
}  // namespace zep::test
