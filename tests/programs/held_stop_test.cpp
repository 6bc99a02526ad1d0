// SPDX-License-Identifier: MIT
// A stop in the program's code that a stage runs (the callback that makes
// zep-up's work file) is held there: the stage returns CANCELLED through its
// own frames, and the program's stop comes out once the stage is over, with
// its own message. Nothing is held where the callback does not stop.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "shared/stop/run_stop.h"
#include "stages/stages.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

struct Quiet final : PassObserver {};

TEST(HeldStop, AStopInAStagesCallbackComesOutOnceTheStageReturned) {
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "the callback stops" : "the callback opens the archive");
    test::TempDir dir;
    const test::Bytes input = test::text(40000, 3);
    test::writeFile(dir.file("input"), input);
    File in = test::openForReading(dir.file("input"));
    File out;
    ASSERT_TRUE(File::open(dir.file("archive"), O_WRONLY | O_CREAT | O_EXCL, out, 0600).ok());
    FileCompression compression;
    ASSERT_TRUE(compression.takeRoom().ok());
    Quiet quiet;
    HeldStop held;
    std::int64_t archiveLength = 0;
    Result result;
    EXPECT_NO_THROW(result = compression.compress(
                        in, static_cast<std::int64_t>(input.size()), quiet, nullptr,
                        [&](std::int64_t, File*& archive) {
                          return held.hold([&] {
                            if (stops) stopWithError("Work file taken");
                            archive = &out;
                            return Result{};
                          });
                        },
                        archiveLength));
    if (!stops) {
      EXPECT_TRUE(result.ok());
      EXPECT_NO_THROW(held.throwHeld());
      continue;
    }
    EXPECT_EQ(result.fault, Fault::CANCELLED);
    try {
      held.throwHeld();
      ADD_FAILURE() << "no stop was held";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.kind, StopKind::Error);
      EXPECT_EQ(stop.message, "Work file taken");
    }
  }
}

}  // namespace
}  // namespace zep
