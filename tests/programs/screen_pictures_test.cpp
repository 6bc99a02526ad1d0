// The SVG pictures of the screens: the drawing puts every cell where the
// grid says, in its colours and with its glyph, and the committed pictures
// in docs/ are the ones the picture tool makes today.
#include "tools/screen_svg/screen_svg.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"

namespace zep {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  const std::string svg = renderScreenSvg(screen);
  // Row 3, column 5: x = 4 cells, baseline inside the third row; every
  // glyph has its own x.
  EXPECT_TRUE(contains(svg, "<text class=\"f12\" x=\"40 50\" y=\"55\">ab</text>")) << svg;
  EXPECT_TRUE(contains(svg, "<text class=\"f9\" x=\"60 70\" y=\"55\">cd</text>"));
  // A blank splits a run: "e" is an element of its own at column 10.
  EXPECT_TRUE(contains(svg, "<text class=\"f9\" x=\"90\" y=\"55\">e</text>"));
  EXPECT_TRUE(contains(svg, ".f12{fill:#ff5555}"));
  EXPECT_TRUE(contains(svg, ".b7{fill:#aaaaaa}"));
}

TEST(ScreenSvg, GlyphsAreCodePage437AndEscaped) {
  Screen screen = greyScreen();
  screen.writeText("\xC9\xCD\xBB <&> \xAE\xAF", false);
  const std::string svg = renderScreenSvg(screen);
  EXPECT_TRUE(contains(svg, ">\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97</text>")) << svg;  // ╔═╗
  EXPECT_TRUE(contains(svg, ">&lt;&amp;&gt;</text>")) << svg;
  EXPECT_TRUE(contains(svg, ">\xC2\xAB\xC2\xBB</text>")) << svg;  // «»
  EXPECT_FALSE(contains(svg, "<&>"));
}

TEST(ScreenSvg, BackgroundRunsAndBlink) {
  Screen screen = greyScreen();
  screen.setColor(17, 1);
  screen.writeText("BLINK", false);
  screen.setColor(15, 7);
  screen.writeText("x", false);
  const std::string svg = renderScreenSvg(screen);
  EXPECT_TRUE(contains(svg, "<rect class=\"b1\" x=\"0\" y=\"0\" width=\"50\" height=\"20\"/>")) << svg;
  EXPECT_TRUE(contains(svg, "<rect class=\"b7\" x=\"50\" y=\"0\" width=\"750\" height=\"20\"/>"));
  EXPECT_TRUE(contains(svg, "<text class=\"f1 blink\" x=\"0 10 20 30 40\" y=\"15\">BLINK</text>"));
  EXPECT_TRUE(contains(svg, "<text class=\"f15\" x=\"50\" y=\"15\">x</text>"));
  EXPECT_TRUE(contains(svg, "@keyframes blink"));
}

TEST(ScreenSvg, VisibleCursorIsDrawnWhereItStands) {
  Screen screen = greyScreen();
  screen.setColor(4);
  const std::string hidden = renderScreenSvg(screen);
  screen.showCursor();
  screen.moveCursor(2, 3);
  const std::string shown = renderScreenSvg(screen);
  EXPECT_FALSE(contains(hidden, "blink\" x="));
  // An underline at the foot of row 2, column 3, in the colour of that cell.
  EXPECT_TRUE(contains(shown, "<rect class=\"f0 blink\" x=\"20\" y=\"37\" width=\"10\" height=\"2\"/>")) << shown;
}

// The committed pictures must be what the tool draws from today's programs.
TEST(ScreenPictures, CommittedPicturesAreCurrent) {
  test::TempDir output;
  test::ProgramRun run;
  run.arguments = {output.path()};
  run.timeoutSeconds = 120;
  const test::ProgramResult result = test::runProgram(ZEP_SCREENS, run);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::vector<std::string> pictures = {"zep-down-finished.svg", "zep-down-usage.svg", "zep-up-finished.svg",
                                              "zep-up-usage.svg"};
  ASSERT_EQ(output.entries(), pictures);
  for (const std::string& picture : pictures) {
    const std::string committed = std::string(ZEP_SOURCE_DIR) + "/docs/" + picture;
    ASSERT_TRUE(test::fileExists(committed)) << picture << " is not committed";
    EXPECT_TRUE(test::readFile(output.file(picture)) == test::readFile(committed))
        << picture << " is out of date: run zep-screens docs";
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
