// SPDX-License-Identifier: MIT
// The SVG pictures of the screens: read back into cells, a picture shows
// every cell of the screen model where the grid has it, with its glyph, its
// colours and its blink, and the cursor where it stands; the committed
// pictures in docs/ are the ones the picture tool makes today.
#include "tools/screen_svg/screen_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "shared/console/cp437.h"
#include "tests/support/screen_picture.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

using test::PictureCell;
using test::PictureCursor;
using test::ScreenPicture;

// The text palette as a picture must show it.
constexpr std::array<const char*, 16> PALETTE = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

const char* colour(int index) { return PALETTE[static_cast<std::size_t>(index)]; }

// What the screen model says each cell of its picture shows: a blank (or
// never written) cell shows its background alone.
ScreenPicture pictureOfModel(const Screen& screen) {
  ScreenPicture picture;
  picture.rows = SCREEN_ROWS;
  picture.columns = SCREEN_COLUMNS;
  picture.cells.resize(SCREEN_ROWS * SCREEN_COLUMNS);
  picture.blinkAnimated = true;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const Cell& cell = screen.cell(row, column);
      PictureCell& shown = picture.at(row, column);
      shown.background = colour(cell.attribute.background());
      if (cell.character == ' ' || cell.character == 0) continue;
      shown.glyph = std::string(cp437Glyph(cell.character));
      shown.foreground = colour(cell.attribute.foreground());
      shown.blink = cell.attribute.blink();
    }
  }
  if (screen.cursorVisible() && screen.rawColumn() <= SCREEN_COLUMNS) {
    const Cell& under = screen.cell(screen.rawRow(), screen.rawColumn());
    picture.cursor = PictureCursor{screen.rawRow(), screen.rawColumn(), colour(under.attribute.foreground())};
  }
  return picture;
}

ScreenPicture pictureOf(const Screen& screen) {
  return test::readScreenPicture(renderScreenSvg(screen), SCREEN_ROWS, SCREEN_COLUMNS, SVG_CELL_WIDTH, SVG_CELL_HEIGHT);
}

Screen greyScreen() {
  Screen screen;
  screen.setColor(0, 7);
  screen.clearScreen();
  return screen;
}

TEST(ScreenSvg, TextRunsSitOnTheGridInTheirColours) {
  Screen screen = greyScreen();
  screen.moveCursor(3, 5);
  screen.setColor(12);
  screen.writeText("ab", false);
  screen.setColor(9);
  screen.writeText("cd", false);
  screen.writeText(" e", false);
  const ScreenPicture picture = pictureOf(screen);
  EXPECT_EQ(test::pictureDifferences(picture, pictureOfModel(screen)), "");
  // Row 3 from column 5, each glyph in its own cell; the blank shows none.
  EXPECT_EQ(picture.at(3, 5), (PictureCell{"a", "#ff5555", "#aaaaaa", false}));
  EXPECT_EQ(picture.at(3, 6), (PictureCell{"b", "#ff5555", "#aaaaaa", false}));
  EXPECT_EQ(picture.at(3, 7), (PictureCell{"c", "#5555ff", "#aaaaaa", false}));
  EXPECT_EQ(picture.at(3, 9), (PictureCell{"", "", "#aaaaaa", false}));
  EXPECT_EQ(picture.at(3, 10), (PictureCell{"e", "#5555ff", "#aaaaaa", false}));
}

TEST(ScreenSvg, GlyphsAreCodePage437AndEscaped) {
  Screen screen = greyScreen();
  screen.writeText("\xC9\xCD\xBB <&> \xAE\xAF", false);
  const ScreenPicture picture = pictureOf(screen);
  // Unescaped markup would leave the picture unreadable.
  EXPECT_EQ(picture.error, "");
  EXPECT_EQ(test::pictureDifferences(picture, pictureOfModel(screen)), "");
  const std::array<const char*, 10> row = {"\xE2\x95\x94", "\xE2\x95\x90", "\xE2\x95\x97", "", "<", "&", ">", "",
                                           "\xC2\xAB",     "\xC2\xBB"};  // ╔═╗ <&> «»
  for (int column = 1; column <= 10; ++column) {
    EXPECT_EQ(picture.at(1, column).glyph, row[static_cast<std::size_t>(column - 1)]) << column;
  }
}

TEST(ScreenSvg, BackgroundRunsAndBlink) {
  Screen screen = greyScreen();
  screen.setColor(17, 1);
  screen.writeText("BLINK", false);
  screen.setColor(15, 7);
  screen.writeText("x", false);
  const ScreenPicture picture = pictureOf(screen);
  EXPECT_EQ(test::pictureDifferences(picture, pictureOfModel(screen)), "");
  EXPECT_TRUE(picture.blinkAnimated);
  EXPECT_EQ(picture.at(1, 1), (PictureCell{"B", "#0000aa", "#0000aa", true}));
  EXPECT_EQ(picture.at(1, 5), (PictureCell{"K", "#0000aa", "#0000aa", true}));
  EXPECT_EQ(picture.at(1, 6), (PictureCell{"x", "#ffffff", "#aaaaaa", false}));
  EXPECT_EQ(picture.at(1, 80), (PictureCell{"", "", "#aaaaaa", false}));
  EXPECT_EQ(picture.at(25, 1), (PictureCell{"", "", "#aaaaaa", false}));
}

// Every foreground on every background: each cell in the colours of the
// palette.
TEST(ScreenSvg, EveryColourOfThePalette) {
  Screen screen = greyScreen();
  for (int background = 0; background < 8; ++background) {
    screen.moveCursor(background + 1, 1);
    for (int foreground = 0; foreground < 16; ++foreground) {
      screen.setColor(foreground, background);
      screen.writeText("#", false);
    }
  }
  const ScreenPicture picture = pictureOf(screen);
  EXPECT_EQ(test::pictureDifferences(picture, pictureOfModel(screen)), "");
  EXPECT_EQ(picture.at(8, 16), (PictureCell{"#", "#ffffff", "#aaaaaa", false}));
}

TEST(ScreenSvg, VisibleCursorIsDrawnWhereItStands) {
  Screen screen = greyScreen();
  screen.setColor(4);
  EXPECT_FALSE(pictureOf(screen).cursor) << "a hidden cursor was drawn";
  screen.showCursor();
  screen.moveCursor(2, 3);
  const ScreenPicture shown = pictureOf(screen);
  EXPECT_EQ(test::pictureDifferences(shown, pictureOfModel(screen)), "");
  // An underline in row 2, column 3, in the colour of that cell.
  EXPECT_EQ(shown.cursor, (PictureCursor{2, 3, "#000000"}));
}

// The committed pictures must be what the tool draws from today's programs.
// What the picture tool draws, by file name.
const std::vector<std::string>& toolPictures() {
  static const std::vector<std::string> pictures = {"zep-down-finished.svg", "zep-down-usage.svg",
                                                    "zep-up-finished.svg", "zep-up-usage.svg"};
  return pictures;
}

TEST(ScreenPictures, CommittedPicturesAreCurrent) {
  test::TempDir output;
  test::ProgramRun run;
  run.arguments = {output.path()};
  run.timeoutSeconds = 120;
  const test::ProgramResult result = test::runProgram(ZEP_SCREENS, run);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::vector<std::string>& pictures = toolPictures();
  ASSERT_EQ(output.entries(), pictures);
  for (const std::string& picture : pictures) {
    const std::string committed = std::string(ZEP_SOURCE_DIR) + "/docs/" + picture;
    ASSERT_TRUE(test::fileExists(committed)) << picture << " is not committed";
    EXPECT_TRUE(test::readFile(output.file(picture)) == test::readFile(committed))
        << picture << " is out of date: run zep-screens docs";
  }
}

// The screens the README shows are pictures the tool draws, so that the
// test above holds them to what the programs draw today; a picture drawn by
// hand, or one the tool no longer makes, fails here.
TEST(ScreenPictures, TheReadmeShowsOnlyPicturesTheToolDraws) {
  const test::Bytes bytes = test::readFile(std::string(ZEP_SOURCE_DIR) + "/README.md");
  const std::string readme(bytes.begin(), bytes.end());
  const std::string link = "](docs/";
  std::vector<std::string> shown;
  for (std::size_t at = readme.find(link); at != std::string::npos; at = readme.find(link, at + 1)) {
    const std::size_t start = at + link.size();
    const std::size_t end = readme.find(')', start);
    ASSERT_NE(end, std::string::npos);
    const std::string name = readme.substr(start, end - start);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0) shown.push_back(name);
  }
  ASSERT_FALSE(shown.empty()) << "the README shows no screen";
  for (const std::string& name : shown) {
    EXPECT_NE(std::find(toolPictures().begin(), toolPictures().end(), name), toolPictures().end())
        << "README.md shows docs/" << name << ", which zep-screens does not draw";
  }
}

// Same input, same bytes: two runs of the tool agree, so the comparison
// above can never flicker.
TEST(ScreenPictures, ToolIsDeterministic) {
  test::TempDir first;
  test::TempDir second;
  for (const test::TempDir* output : {&first, &second}) {
    test::ProgramRun run;
    run.arguments = {output->path()};
    run.timeoutSeconds = 120;
    test::runProgram(ZEP_SCREENS, run);
  }
  ASSERT_FALSE(first.entries().empty());
  ASSERT_EQ(first.entries(), second.entries());
  for (const std::string& picture : first.entries()) {
    EXPECT_TRUE(test::readFile(first.file(picture)) == test::readFile(second.file(picture))) << picture;
  }
}

}  // namespace
}  // namespace zep
