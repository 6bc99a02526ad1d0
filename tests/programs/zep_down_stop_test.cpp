// SPDX-License-Identifier: MIT
// A restore stopped half-way, by the break key or a termination signal,
// leaves the archive exactly as it was and no partly restored file behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "decompressor/replacement_file.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

using test::Bytes;
using test::TempDir;

bool replacementPresent(const TempDir& dir) {
  for (const std::string& entry : dir.entries()) {
    // The restore is written as ".NAME.XXXXXX" beside the archive.
    if (entry.rfind(".", 0) == 0) return true;
  }
  return false;
}

struct StoppedRun {
  int exitStatus = -1;
  std::string output;
  bool sawReplacement = false;
};

// Runs zep-down on `name` and sends `signalNumber` once its replacement file
// has stood for a moment, so that some blocks have reached it. On one thread,
// so that the restore of the long archive outlasts that moment on any
// machine: on all cores of a fast one it was over before the signal came.
StoppedRun stopHalfWay(const TempDir& dir, const std::string& name, int signalNumber) {
  StoppedRun stopped;
  std::chrono::steady_clock::time_point seenAt;
  test::ProgramRun run;
  run.arguments = {name};
  run.directory = dir.path();
  run.timeoutSeconds = 30;
  run.signalNumber = signalNumber;
  run.environment = {"ZEP_THREADS=1"};
  run.signalWhen = [&] {
    if (!stopped.sawReplacement) {
      stopped.sawReplacement = replacementPresent(dir);
      seenAt = std::chrono::steady_clock::now();
      return false;
    }
    return std::chrono::steady_clock::now() - seenAt >= std::chrono::milliseconds(20);
  };
  const test::ProgramResult result = test::runProgram(ZEP_DOWN, run);
  stopped.exitStatus = result.exitStatus;
  stopped.output = result.output;
  return stopped;
}

TEST(ZepDownStopped, ArchiveSurvivesAStopHalfWay) {
  struct Case {
    const char* name;
    int signalNumber;
    int exitStatus;
  };
  const Bytes archive = test::oneBitCodeArchive(150000000);
  for (const Case& c : std::vector<Case>{{"break key", SIGINT, 130}, {"terminate", SIGTERM, 128 + SIGTERM},
                                         {"hang-up", SIGHUP, 128 + SIGHUP}}) {
    TempDir dir;
    test::writeFile(dir.file("LONG.ZEP"), archive);
    const StoppedRun run = stopHalfWay(dir, "LONG.ZEP", c.signalNumber);
    EXPECT_TRUE(run.sawReplacement) << c.name << ": the restore had not begun or ended first\n" << run.output;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << "\n" << run.output;
    if (c.signalNumber == SIGINT) {
      EXPECT_NE(run.output.find("*Break*"), std::string::npos) << run.output;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"LONG.ZEP"}) << c.name;
    EXPECT_EQ(test::readFile(dir.file("LONG.ZEP")), archive) << c.name;
  }
}

}  // namespace
}  // namespace zep
