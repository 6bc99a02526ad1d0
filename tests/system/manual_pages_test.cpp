// SPDX-License-Identifier: MIT
// The manual pages: they format without a single warning, carry the usual
// sections, and their examples come out as commands one can type.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// The pages are read from the source tree, so an installed copy of them plays no part.
std::string pagePath(const std::string& page) { return std::string(ZEP_SOURCE_DIR) + "/docs/man/" + page; }

// The page as plain ASCII text: no bold or underline sequences, so the
// checks below see the words as a reader does.
ProgramResult formatPage(const std::string& groff, const std::string& page) {
  ProgramRun run;
  // The letters after -P go to groff's terminal driver and turn off colour sequences and
  // overstriking, which would split the words searched for. The line length is fixed at 80 because
  // the searches depend on where lines break.
  run.arguments = {"-man", "-Tascii", "-P-cbou", "-ww", "-rLL=80n", pagePath(page)};
  return runProgram(groff, run);
}

class ManualPage : public ::testing::TestWithParam<std::string> {
 protected:
  // A skip in SetUp keeps the test body from running, so groff_ holds a path whenever a body uses
  // it.
  void SetUp() override {
    const std::optional<std::string> found = findOnPath("groff");
    if (!found) GTEST_SKIP() << "groff is not installed";
    groff_ = *found;
  }
  std::string groff_;
};

TEST_P(ManualPage, FormatsWithoutWarnings) {
  ProgramRun run;
  // -z drops the formatted page, so the output holds nothing but diagnostics and can be compared
  // with the empty string.
  run.arguments = {"-man", "-Tutf8", "-ww", "-z", pagePath(GetParam())};
  const ProgramResult result = runProgram(groff_, run);
  // The status alone is not enough: groff can warn and still end with 0.
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "") << "groff warned";
}

// The fixture's SetUp runs first, so this test is skipped without groff too, although it starts
// man.
TEST_P(ManualPage, ManFormatsWithoutWarnings) {
  const std::optional<std::string> man = findOnPath("man");
  if (!man) GTEST_SKIP() << "man is not installed";
  TempDir scratch;
  ProgramRun run;
  // The page text and any warning share the output; the page itself never
  // uses the word.
  run.arguments = {"--warnings", "-l", pagePath(GetParam())};
  // A fixed width and cat as the pager keep the run independent of the user's terminal and
  // settings, and keep it from waiting for a key.
  run.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "MAN_KEEP_FORMATTING="};
  run.directory = scratch.path();
  const ProgramResult rendered = runProgram(*man, run);
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.output;
  EXPECT_EQ(rendered.output.find("warning"), std::string::npos) << rendered.output;
}

TEST_P(ManualPage, HasTheUsualSections) {
  const ProgramResult result = formatPage(groff_, GetParam());
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  // The loop variable is a std::string, not auto: the list holds plain character pointers, which
  // cannot be joined to "\n" with +.
  for (const std::string heading :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "SCREENS", "FILES", "EXIT STATUS", "SAFETY", "EXAMPLES", "ARCHIVE FORMAT"}) {
    // The line breaks on both sides demand a heading alone on its line at the left margin; the
    // same word inside a paragraph does not count.
    EXPECT_NE(result.output.find("\n" + heading + "\n"), std::string::npos) << heading;
  }
  for (const std::string status : {"0", "1", "130", "128+n"}) {
    // The seven spaces are the indent of the page's body. The space after the status keeps "1"
    // from being found in "130" or "128+n".
    EXPECT_NE(result.output.find("       " + status + " "), std::string::npos) << "exit status " << status;
  }
  // The file each program leaves behind while it works.
  const std::string workFile = GetParam() == "zep-up.1" ? "output.zep" : ".NAME.XXXXXX";
  // Here a line break follows the name, so it must stand alone on its indented line, with its
  // description below.
  EXPECT_NE(result.output.find("\n       " + workFile + "\n"), std::string::npos) << workFile;
}

// googletest takes letters, digits and underscores in these names, so the page's file name cannot
// serve as it is.
std::string testNameOfPage(const ::testing::TestParamInfo<std::string>& page) {
  return page.param == "zep-up.1" ? "ZepUp" : "ZepDown";
}

// A third page here needs its own branch in testNameOfPage, since two parameters may not share a
// name, and its own work file in HasTheUsualSections.
INSTANTIATE_TEST_SUITE_P(Pages, ManualPage, ::testing::Values("zep-up.1", "zep-down.1"), testNameOfPage);

// The escapes of the examples (backslash, quote, minus) must come out as the
// characters a shell needs.
TEST(ManualPageExamples, ScriptedRestoreReadsAsTyped) {
  const std::optional<std::string> groff = findOnPath("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  for (const std::string page : {"zep-up.1", "zep-down.1"}) {
    const ProgramResult result = formatPage(*groff, page);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The doubled backslash stands for the backslash and n that a reader types; the last \n is a
    // real line break, so the command must end its line.
    EXPECT_NE(result.output.find("printf 'README.TXT\\n' | zep-down README.ZEP\n"), std::string::npos) << page;
    EXPECT_NE(result.output.find("zep-up readme.txt\n"), std::string::npos) << page;
  }
}

// What zep-down's page says of an empty answer is what the program does: it
// keeps the archive's name, shows nothing more and ends with status 0.
TEST(ManualPageAgreement, EmptyAnswerAsZepDownTakesIt) {
  const std::optional<std::string> groff = findOnPath("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  ProgramRun format;
  // One line per paragraph and no hyphens, so that each statement is one line.
  format.arguments = {"-man", "-Tascii", "-P-cbou", "-ww", "-rLL=10000n", "-rHY=0", pagePath("zep-down.1")};
  const ProgramResult page = runProgram(*groff, format);
  ASSERT_EQ(page.exitStatus, 0) << page.output;
  int statements = 0;
  bool statusZero = false;
  std::size_t start = 0;
  // end is set in the condition and still holds in the step, so continue also moves on to the next
  // line.
  for (std::size_t end; (end = page.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = page.output.substr(start, end - start);
    if (line.find("empty answer") == std::string::npos && line.find("answer is empty") == std::string::npos) continue;
    ++statements;
    EXPECT_EQ(line.find("Rename refused"), std::string::npos) << line;
    // One line that gives the status is enough; the others may speak of the empty answer without
    // it.
    if (line.find("status 0") != std::string::npos) statusZero = true;
  }
  // Without this count, a page reworded to use neither phrase would pass the loop with nothing
  // checked.
  EXPECT_GT(statements, 0);
  EXPECT_TRUE(statusZero) << "the page gives the exit status of an empty answer";

  TempDir dir;
  writeFile(dir.file("KEEP.ZEP"), buildArchive(bytesOf("kept under the archive's name")));
  ProgramRun run;
  run.arguments = {"KEEP.ZEP"};
  run.directory = dir.path();
  // A lone line break is the empty answer.
  run.input = "\n";
  const ProgramResult result = runProgram(ZEP_DOWN, run);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string prompt = " Enter Original Filename:\n";
  // Must come before the subtraction below, which would wrap around on output shorter than the
  // prompt and make substr throw.
  ASSERT_GE(result.output.size(), prompt.size()) << result.output;
  EXPECT_EQ(result.output.substr(result.output.size() - prompt.size()), prompt) << "nothing after the prompt";
  // The whole listing is compared, so a restored file under another name or a work file left
  // behind fails here.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"KEEP.ZEP"});
}

TEST(ManualPageExamples, UsageBoxCallShowsItsBackslash) {
  const std::optional<std::string> groff = findOnPath("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  const ProgramResult result = formatPage(*groff, "zep-up.1");
  // The literal holds one backslash. In the page's source a backslash begins an escape, so a
  // carelessly written one would vanish from the text.
  EXPECT_NE(result.output.find("C:\\> ZEP-UP <File2Zep>"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace zep::test

namespace zep::test {
namespace {

// zep's page: no screens and no work file of its own name, but options and
// the status of files left alone.
TEST(ZepManualPage, FormatsWithoutWarningsAndHasItsSections) {
  const std::optional<std::string> groff = findOnPath("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  ProgramRun run;
  run.arguments = {"-man", "-Tutf8", "-ww", "-z", pagePath("zep.1")};
  const ProgramResult checked = runProgram(*groff, run);
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_EQ(checked.output, "") << "groff warned";

  // A second run is needed for the text, as -z printed none of it.
  const ProgramResult result = formatPage(*groff, "zep.1");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  for (const std::string heading :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PROGRESS", "FILES", "EXIT STATUS", "SAFETY", "EXAMPLES"}) {
    EXPECT_NE(result.output.find("\n" + heading + "\n"), std::string::npos) << heading;
  }
  for (const std::string status : {"0", "1", "2", "130", "128+n"}) {
    EXPECT_NE(result.output.find("       " + status + " "), std::string::npos) << "exit status " << status;
  }
  // Each example ends in a line break, so it must come out unbroken and with nothing after it at
  // formatPage's width of 80.
  for (const std::string example : {"zep -k -j 4 logs/*.log\n", "zep -t *.ZEP && zep -d README.ZEP\n",
                                    "tar -cf - notes | zep -o notes.tar.zep\n", "zep -l --json *.zep\n"}) {
    EXPECT_NE(result.output.find(example), std::string::npos) << example;
  }
  EXPECT_NE(result.output.find("\n       .output.XXXXXX\n"), std::string::npos);
}

TEST(ZepManualPage, ManFormatsWithoutWarnings) {
  const std::optional<std::string> man = findOnPath("man");
  if (!man) GTEST_SKIP() << "man is not installed";
  TempDir scratch;
  ProgramRun run;
  run.arguments = {"--warnings", "-l", pagePath("zep.1")};
  run.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "MAN_KEEP_FORMATTING="};
  run.directory = scratch.path();
  const ProgramResult rendered = runProgram(*man, run);
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.output;
  EXPECT_EQ(rendered.output.find("warning"), std::string::npos) << rendered.output;
}

// libzep(3): formats without a warning, through groff and man, with the
// sections of a library's page.
TEST(LibraryManualPage, FormatsWithoutWarningsAndHasItsSections) {
  const std::optional<std::string> groff = findOnPath("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  ProgramRun run;
  run.arguments = {"-man", "-Tutf8", "-ww", "-z", pagePath("libzep.3")};
  const ProgramResult checked = runProgram(*groff, run);
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_EQ(checked.output, "") << "groff warned";
  const ProgramResult result = formatPage(*groff, "libzep.3");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  for (const std::string heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "ENVIRONMENT", "THREAD SAFETY",
                                    "VERSIONS", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_NE(result.output.find("\n" + heading + "\n"), std::string::npos) << heading;
  }
  const std::optional<std::string> man = findOnPath("man");
  // A plain return, not a skip: the groff checks above have already run, and a skip would report
  // the whole test as skipped.
  if (!man) return;
  TempDir scratch;
  ProgramRun viaMan;
  viaMan.arguments = {"--warnings", "-l", pagePath("libzep.3")};
  viaMan.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "MAN_KEEP_FORMATTING="};
  viaMan.directory = scratch.path();
  const ProgramResult rendered = runProgram(*man, viaMan);
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.output;
  EXPECT_EQ(rendered.output.find("warning"), std::string::npos) << rendered.output;
}

}  // namespace
}  // namespace zep::test
