// SPDX-License-Identifier: MIT
// Both programs under valgrind's memcheck: a round trip, and the paths that
// end a run early (a cut-off archive, a missing input, a full disk), must
// run without a memory error and without a leak. Skipped where valgrind is
// not installed, and in the sanitizer build, whose own checks would clash
// with valgrind's.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

struct Checked {
  ProgramResult result;
  bool clean = false;
};

Checked runUnderMemcheck(const std::string& valgrind, const std::string& program, ProgramRun run) {
  // A memory error or a leak turns into exit status 99, which neither
  // program uses.
  run.arguments.insert(run.arguments.begin(),
                       {"--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                        "--quiet", program});
  run.timeoutSeconds = 240;
  Checked checked;
  checked.result = runProgram(valgrind, run);
  checked.clean = checked.result.exitStatus != 99 && checked.result.output.find("==") == std::string::npos;
  return checked;
}

TEST(Memcheck, RoundTripAndEarlyEndsRunClean) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build checks memory its own way";
#endif
  const std::optional<std::string> valgrind = findOnPath("valgrind");
  if (!valgrind) GTEST_SKIP() << "valgrind is not installed";

  TempDir dir;
  std::mt19937 random(5);
  Bytes input;
  for (int value = 0; value < 256; ++value) input.push_back(static_cast<std::uint8_t>(value));
  while (input.size() < 30000) input.push_back(static_cast<std::uint8_t>("zep archive text "[random() % 17]));
  writeFile(dir.file("sample.txt"), input);

  ProgramRun compress;
  compress.arguments = {"sample.txt"};
  compress.directory = dir.path();
  const Checked up = runUnderMemcheck(*valgrind, ZEP_UP, compress);
  EXPECT_TRUE(up.clean) << up.result.output;
  ASSERT_EQ(up.result.exitStatus, 0) << up.result.output;
  const Bytes archive = readFile(dir.file("SAMPLE.zep"));
  ::unlink(dir.file("sample.txt").c_str());

  ProgramRun restore;
  restore.arguments = {"SAMPLE.zep"};
  restore.directory = dir.path();
  restore.input = "sample.txt\n";
  const Checked down = runUnderMemcheck(*valgrind, ZEP_DOWN, restore);
  EXPECT_TRUE(down.clean) << down.result.output;
  ASSERT_EQ(down.result.exitStatus, 0) << down.result.output;
  EXPECT_EQ(readFile(dir.file("sample.txt")), input);

  // Runs that stop part way unwind through the files they own.
  struct Early {
    std::string title;
    bool compress;
    std::string name;
    long long fileSizeLimit;
  };
  writeFile(dir.file("CUT.zep"), Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2)));
  for (const Early& early : {Early{"cut-off archive", false, "CUT.zep", -1},
                             Early{"missing input", true, "absent.txt", -1},
                             Early{"full disk while compressing", true, "sample.txt", 9000},
                             Early{"full disk while restoring", false, "SAMPLE.zep", 9000}}) {
    SCOPED_TRACE(early.title);
    if (early.name == "SAMPLE.zep") {
      writeFile(dir.file("SAMPLE.zep"), archive);
    }
    ProgramRun run;
    run.arguments = {early.name};
    run.directory = dir.path();
    run.input = "again.txt\n";
    run.fileSizeLimit = early.fileSizeLimit;
    const Checked checked = runUnderMemcheck(*valgrind, early.compress ? ZEP_UP : ZEP_DOWN, run);
    EXPECT_TRUE(checked.clean) << checked.result.output;
    EXPECT_EQ(checked.result.exitStatus, 1) << checked.result.output;
  }
}

}  // namespace
}  // namespace zep::test
