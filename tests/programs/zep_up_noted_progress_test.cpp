// SPDX-License-Identifier: MIT
// zep-up's progress blocks kept back and drawn later, or handed over a chunk
// at a time as the coding pass's points, give the screen the blocks shown one
// by one would have given at that moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "compressor/progress_report.h"
#include "shared/console/console.h"

namespace zep {
namespace {

TEST(CompressorReport, ProgressKeptBackDrawsWhatBlocksOneByOneShow) {
  // Figures chosen so that the third row's figure shrinks and grows: a short
  // text after a long one leaves the long one's end standing.
  std::mt19937 random(3);
  Console shownConsole{TerminalSettings{}};
  Console notedConsole{TerminalSettings{}};
  for (Console* console : {&shownConsole, &notedConsole}) {
    console->setColor(17, 7);
    console->clearScreen();
    console->writeText("Analyzing Input File...", false);
  }
  const std::int64_t length = 400 * 1024;
  ProgressReport shown(shownConsole, length);
  ProgressReport noted(notedConsole, length);
  shown.showStartLine();
  noted.showStartLine();
  std::int64_t after = 2048;
  for (std::int64_t bytesDone = 1024; bytesDone <= length; bytesDone += 1024) {
    // First -100 % then 0 % with no frame between: "% " of the longer text
    // stays behind the shorter one. Then runs of incompressible and very
    // compressible stretches.
    if (bytesDone > 2048) {
      after += (bytesDone / 1024) % 50 < 10 ? 5000 : 10 + static_cast<std::int64_t>(random() % 20);
    }
    shown.showProgressBlock(bytesDone, after);
    noted.noteProgressBlock(bytesDone, after);
    if (bytesDone == 2048 || random() % 7 == 0) {
      noted.drawNotedProgress();
      ASSERT_TRUE(notedConsole.screen.cells() == shownConsole.screen.cells()) << "at " << bytesDone;
      ASSERT_EQ(notedConsole.screen.rawColumn(), shownConsole.screen.rawColumn());
    }
  }
  shown.showFinalReport(after);
  noted.showFinalReport(after);
  EXPECT_TRUE(notedConsole.screen.cells() == shownConsole.screen.cells());
}

TEST(CompressorReport, ProgressPointsNotedAChunkAtATimeDrawWhatBlocksOneByOneShow) {
  // The coding pass hands over its points a chunk at a time, as counts; the
  // third row's figure climbs through one, two and three digits and falls
  // back, so that shorter texts follow longer ones inside one chunk.
  std::mt19937 random(9);
  Console shownConsole{TerminalSettings{}};
  Console notedConsole{TerminalSettings{}};
  for (Console* console : {&shownConsole, &notedConsole}) {
    console->setColor(17, 7);
    console->clearScreen();
  }
  const std::int64_t points = 3000;
  ProgressReport shown(shownConsole, points * 1024);
  ProgressReport noted(notedConsole, points * 1024);
  shown.showStartLine();
  noted.showStartLine();
  std::int64_t after = 900;
  std::int64_t next = 0;
  int frames = 0;
  while (next < points) {
    const auto count = std::min<std::int64_t>(points - next, 1 + static_cast<std::int64_t>(random() % 128));
    // The stream bits behind each point; the archive's bytes are a whole
    // number of them past the header and records.
    const std::int64_t directBytes = 700;
    const std::uint64_t bitsBefore = random() % 8;
    std::vector<std::uint64_t> pointBits;
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t bytesDone = (next + k + 1) * 1024;
      if (bytesDone > 2048) after += (bytesDone / 1024) % 90 < 12 ? 4000 : 5 + static_cast<std::int64_t>(random() % 40);
      pointBits.push_back(static_cast<std::uint64_t>(after - directBytes) * 8 - bitsBefore + random() % 8);
      shown.showProgressBlock(bytesDone, after);
    }
    noted.noteProgressPoints(
        CodedPoints{(next + 1) * 1024, directBytes, bitsBefore, pointBits.data(), static_cast<std::size_t>(count)});
    next += count;
    EXPECT_EQ(noted.lastBytesDone(), next * 1024);
    EXPECT_EQ(noted.lastAfter(), after);
    if (random() % 3 == 0) {
      ++frames;
      noted.drawNotedProgress();
      ASSERT_TRUE(notedConsole.screen.cells() == shownConsole.screen.cells()) << "after " << next << " points";
      ASSERT_EQ(notedConsole.screen.rawColumn(), shownConsole.screen.rawColumn());
    }
  }
  EXPECT_GT(frames, 5);
  shown.showFinalReport(after);
  noted.showFinalReport(after);
  EXPECT_TRUE(notedConsole.screen.cells() == shownConsole.screen.cells());
}

}  // namespace
}  // namespace zep
