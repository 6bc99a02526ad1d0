// The example in examples/ built against the installed library, as a user of
// it would build it: this build installed into a scratch prefix, the example
// configured with find_package(zep) from there, built and run; and compiled
// once more with the flags pkg-config gives for zep.pc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

ProgramResult runCMake(const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.arguments = arguments;
  run.timeoutSeconds = 300;
  return runProgram(ZEP_CMAKE_COMMAND, run);
}

class InstalledLibrary : public testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult installed = runCMake({"--install", ZEP_BUILD_DIR, "--prefix", prefix()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  }
  std::string prefix() const { return dir.file("prefix"); }

  TempDir dir;
};

void expectRoundTripOutput(const ProgramResult& ran) {
  ASSERT_EQ(ran.exitStatus, 0) << ran.output;
  EXPECT_NE(ran.output.find("libzep 2.0\n"), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("originalSize 76, lastNode "), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("\nrestored\n"), std::string::npos) << ran.output;
}

TEST_F(InstalledLibrary, ExampleBuildsWithFindPackage) {
  const std::string build = dir.file("example");
  const ProgramResult configured =
      runCMake({"-S", std::string(ZEP_SOURCE_DIR) + "/examples", "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix(),
                "-DCMAKE_CXX_COMPILER=" ZEP_CXX_COMPILER, "-DCMAKE_CXX_FLAGS=" ZEP_EXAMPLE_FLAGS,
                "-DCMAKE_EXE_LINKER_FLAGS=" ZEP_EXAMPLE_FLAGS});
  ASSERT_EQ(configured.exitStatus, 0) << configured.output;
  const ProgramResult built = runCMake({"--build", build});
  ASSERT_EQ(built.exitStatus, 0) << built.output;
  expectRoundTripOutput(runProgram(build + "/round_trip", ProgramRun{}));
}

TEST_F(InstalledLibrary, ExampleBuildsWithPkgConfig) {
  if (std::string(ZEP_PKG_CONFIG).empty()) GTEST_SKIP() << "no pkg-config";
  ProgramRun query;
  query.arguments = {"--cflags", "--libs", "zep"};
  query.environment = {"PKG_CONFIG_PATH=" + prefix() + "/" ZEP_LIBDIR "/pkgconfig"};
  const ProgramResult flags = runProgram(ZEP_PKG_CONFIG, query);
  ASSERT_EQ(flags.exitStatus, 0) << flags.output;
  std::vector<std::string> arguments = {"-std=c++20", std::string(ZEP_SOURCE_DIR) + "/examples/round_trip.cpp", "-o",
                                        dir.file("round_trip")};
  std::string flag;
  for (const char c : flags.output + " ") {
    if (c == ' ' || c == '\n') {
      if (!flag.empty()) arguments.push_back(flag);
      flag.clear();
    } else {
      flag += c;
    }
  }
  arguments.push_back("-Wl,-rpath," + prefix() + "/" ZEP_LIBDIR);
  if (!std::string(ZEP_EXAMPLE_FLAGS).empty()) arguments.push_back(ZEP_EXAMPLE_FLAGS);
  ProgramRun compile;
  compile.arguments = arguments;
  compile.timeoutSeconds = 120;
  const ProgramResult compiled = runProgram(ZEP_CXX_COMPILER, compile);
  ASSERT_EQ(compiled.exitStatus, 0) << compiled.output;
  expectRoundTripOutput(runProgram(dir.file("round_trip"), ProgramRun{}));
}

}  // namespace
}  // namespace zep::test
