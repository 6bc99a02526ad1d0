// SPDX-License-Identifier: MIT
// zep-up's last screen in a real terminal, cell for cell with colours and
// blink: the count marks, the start line of the coding, the final report over
// the progress block, the rename's verdict and the driver's closing lines;
// and what the run leaves in the directory.
//
// The expected screens are put together here from the screen rules alone
// (rows, texts, number forms and colours), and the archive's length from the
// archive layout and the Huffman tree's weighted path length, so nothing of
// them comes from the program under test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "shared/console/cp437.h"
#include "tests/support/inputs.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/screen_grid.h"
#include "tests/support/test_files.h"
#include "tests/support/tmux_screen.h"

namespace zep::test {
namespace {

// A number as the screen writes it: blank or minus, digits, one blank.
// (A std::string on the left: GCC 12 at -O3 reads "literal" + temporary as
// an overlapping copy and gives a false -Wrestrict.)
std::string numberText(std::int64_t value) {
  return std::string(value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// The archive's length from its layout: 8 header bytes, then floor(T / 8) + 1
// stream bytes, where T is the bits of the records and of the codes. Any
// Huffman tree of the counts gives the codes the same total length, the sum
// of the weights of all joined nodes.
std::int64_t expectedArchiveLength(const Bytes& input) {
  std::vector<std::int64_t> counts(256, 0);
  for (std::uint8_t b : input) ++counts[b];
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> lightest;
  for (std::int64_t count : counts) {
    if (count > 0) lightest.push(count);
  }
  const auto distinct = static_cast<std::int64_t>(lightest.size());
  std::int64_t codeBits = 0;
  std::int64_t recordBits = 21;  // one value: an inner record with one child, and a leaf
  if (distinct == 1) {
    codeBits = static_cast<std::int64_t>(input.size());
  } else {
    recordBits = 30 * distinct - 21;
    while (lightest.size() > 1) {
      const std::int64_t a = lightest.top();
      lightest.pop();
      const std::int64_t b = lightest.top();
      lightest.pop();
      codeBits += a + b;
      lightest.push(a + b);
    }
  }
  return 8 + (recordBits + codeBits) / 8 + 1;
}

const std::string WIPE(16, ' ');

// The final screen of a completed run on `input`, with the rename's message
// (empty when the rename was done) and the lines the program adds below it.
struct FinalScreen {
  TermGrid grid;
  int cursorRow;
};

FinalScreen expectedFinalScreen(const Bytes& input, const std::string& renameMessage,
                                const std::vector<std::string>& linesAfter = {}) {
  const auto length = static_cast<std::int64_t>(input.size());
  const std::int64_t archive = expectedArchiveLength(input);
  TermGrid grid = clearedScreen(Blink::On);
  // One mark per 10000-byte block, after the analysis text, still in 17 on 7.
  const std::string marks(static_cast<std::size_t>((length + 9999) / 10000), '.');
  put(grid, 1, 1, "Analyzing Input File..." + marks, BLUE, Blink::On);
  put(grid, 2, 1, "Compressing ZEP...", RED);
  // A progress block every 1024 bytes sets 8 on 7, and the report keeps the
  // colour it finds; it overwrites the block in full.
  const int colour = length >= 1024 ? DARK_GREY : RED;
  put(grid, 3, 1, "Before:" + numberText(length) + WIPE, colour);
  put(grid, 4, 1, "After:" + numberText(archive) + WIPE, colour);
  const std::string overall = "Overall Compression:" + numberText(100 - (archive * 100) / length) + "%" + WIPE;
  put(grid, 5, 1, overall, colour);
  // The driver's line end and empty line follow the rename's output.
  int cursorRow = 7;
  if (!renameMessage.empty()) {
    // Wider than what is left of row 5: it starts on a row of its own and
    // ends its line.
    EXPECT_GT(renameMessage.size(), 80 - overall.size());
    put(grid, 6, 1, renameMessage, colour);
    cursorRow = 9;
    for (const std::string& line : linesAfter) put(grid, cursorRow++ - 2, 1, line, colour);
  }
  return {grid, cursorRow};
}

struct RunCase {
  const char* name;
  std::string fileName;  // as it lies in the directory and is typed
  std::string archiveName;
  Bytes input;
};

std::vector<RunCase> runCases() {
  return {
      {"under 1024 bytes, lower-case name", "report.txt", "REPORT.zep", text(700, 1)},
      {"under 1024 bytes, archive longer than the input", "ALL.BIN", "ALL.zep", everyValue(2)},
      {"exactly 1024 bytes: one progress block", "EXACT.TXT", "EXACT.zep", text(1024, 2)},
      {"over 20000 bytes: three blocks read", "NOTES.TXT", "NOTES.zep", text(23456, 3)},
  };
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void expectValidArchiveOf(const std::string& path, const Bytes& input) {
  const Bytes archive = readFile(path);
  EXPECT_EQ(static_cast<std::int64_t>(archive.size()), expectedArchiveLength(input));
  const ReferenceArchive read = readReferenceArchive(archive);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.restored, input);
}

void expectScreen(const TmuxScreen& pane, const FinalScreen& expected) {
  // What the terminal holds, and every cell's background from the bytes.
  EXPECT_EQ(differences(pane.capture(), expected.grid), "");
  EXPECT_EQ(differences(pane.replay().grid(), expected.grid), "");
  EXPECT_EQ(pane.cursorRow(), expected.cursorRow);
  EXPECT_EQ(pane.cursorColumn(), 1);
  EXPECT_EQ(pane.scrolledLines(), 0);
  const AnsiReplay replay = pane.replay();
  EXPECT_EQ(replay.scrolls(), 0);
  EXPECT_TRUE(replay.attributesReset());
  EXPECT_TRUE(replay.unknownSequences().empty()) << replay.unknownSequences().front();
}

TEST(CompressorFinalScreens, CompletedRunRenamesTheArchive) {
  ZEP_SKIP_WITHOUT_TMUX();
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file(c.fileName), c.input);
    TmuxRun run;
    run.arguments = {c.fileName};
    run.directory = dir.path();
    TmuxScreen pane(ZEP_UP, run);
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), 0);
    expectScreen(pane, expectedFinalScreen(c.input, ""));

    // The work name is gone; the archive stands under the base name.
    EXPECT_EQ(dir.entries(), sorted({c.archiveName, c.fileName}));
    EXPECT_FALSE(fileExists(dir.file("output.zep")));
    if (fileExists(dir.file(c.archiveName))) expectValidArchiveOf(dir.file(c.archiveName), c.input);
    EXPECT_EQ(readFile(dir.file(c.fileName)), c.input);
  }
}

TEST(CompressorFinalScreens, RefusedRenameLeavesTheWorkFile) {
  ZEP_SKIP_WITHOUT_TMUX();
  const std::string before = "an archive that was here before\n";
  const Bytes existing(before.begin(), before.end());
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file(c.fileName), c.input);
    writeFile(dir.file(c.archiveName), existing);
    TmuxRun run;
    run.arguments = {c.fileName};
    run.directory = dir.path();
    TmuxScreen pane(ZEP_UP, run);
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.exitStatus(), 1) << "a refused rename fails the run";
    expectScreen(pane, expectedFinalScreen(c.input, "Rename refused: a file of the new name exists"));

    EXPECT_EQ(dir.entries(), sorted({c.archiveName, c.fileName, "output.zep"}));
    EXPECT_EQ(readFile(dir.file(c.archiveName)), existing) << "the file of the new name is untouched";
    if (fileExists(dir.file("output.zep"))) expectValidArchiveOf(dir.file("output.zep"), c.input);
  }
}

// An input on another file system than the directory zep-up runs in: no
// rename carries the archive there, and a next run here refuses to start
// while output.zep stays, so the screen says where the archive is and what
// to do.
TEST(CompressorFinalScreens, RenameToAnotherFileSystemSaysWhereTheArchiveIs) {
  ZEP_SKIP_WITHOUT_TMUX();
  TempDir dir;
  std::string pattern = "/dev/shm/zep-test-XXXXXX";
  struct stat here {};
  struct stat there {};
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir.path().c_str(), &here) != 0 || here.st_dev == there.st_dev ||
      ::mkdtemp(pattern.data()) == nullptr) {
    GTEST_SKIP() << "no writable /dev/shm on another file system than " << dir.path();
  }
  struct Removed {
    std::string path;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } elsewhere{pattern};
  const RunCase c = runCases()[3];
  writeFile(elsewhere.path + "/" + c.fileName, c.input);
  TmuxRun run;
  run.arguments = {elsewhere.path + "/" + c.fileName};
  run.directory = dir.path();
  TmuxScreen pane(ZEP_UP, run);
  ASSERT_TRUE(pane.waitForExit());
  EXPECT_EQ(pane.exitStatus(), 1) << "a refused rename fails the run";
  expectScreen(pane, expectedFinalScreen(c.input, "Rename refused: the new name is on another file system",
                                         {"The archive is kept as output.zep in the current directory;",
                                          "move it to the new name yourself before zep-up runs here again."}));

  EXPECT_EQ(dir.entries(), std::vector<std::string>{"output.zep"});
  if (fileExists(dir.file("output.zep"))) expectValidArchiveOf(dir.file("output.zep"), c.input);
  EXPECT_EQ(readFile(elsewhere.path + "/" + c.fileName), c.input);
  EXPECT_FALSE(fileExists(elsewhere.path + "/" + c.archiveName));
}

}  // namespace
}  // namespace zep::test
