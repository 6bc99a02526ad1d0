// SPDX-License-Identifier: MIT
// The order in which each program's way of placing an output makes its
// calls, seen through the placing module's recorder: an output that makes
// anything go (an input, an archive it replaces) is synced, renamed, and its
// directory synced, before the input is removed; one that makes nothing go
// is renamed without a sync. A crash between any two calls then loses
// nothing, which no look at the files after a run can tell.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "compressor/compressor_driver.h"
#include "decompressor/decompressor_driver.h"
#include "shared/files/placement_calls.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/file_job.h"
#include "zep/zep.hpp"

namespace zep {

// Found by GoogleTest beside the type, for the messages of a failed check.
void PrintTo(const PlacementCall& call, std::ostream* out) {
  static const char* const STEPS[] = {"file sync", "rename", "link", "remove", "directory sync", "file system sync"};
  *out << STEPS[static_cast<int>(call.step)] << (call.name.empty() ? "" : " " + call.name);
}

}  // namespace zep

namespace zep::test {
namespace {

using Step = PlacementStep;

const Bytes TEXT = text(20000, 13);

std::mutex recordedMutex;
std::vector<PlacementCall> recordedCalls;

void record(const PlacementCall& call) {
  const std::lock_guard<std::mutex> lock(recordedMutex);
  recordedCalls.push_back(call);
}

// The calls a run makes while the object lives, in a directory of its own
// made the working one (the screen programs name their files from there).
class RecordedRun {
 public:
  RecordedRun() {
    recordedCalls.clear();
    if (::getcwd(previous_, sizeof previous_) == nullptr || ::chdir(dir.path().c_str()) != 0) {
      throw std::runtime_error("cannot enter the test directory");
    }
    setPlacementRecorder(record);
  }
  ~RecordedRun() {
    setPlacementRecorder(nullptr);
    (void)::chdir(previous_);
  }
  // The calls so far.
  std::vector<PlacementCall> calls() const {
    const std::lock_guard<std::mutex> lock(recordedMutex);
    return recordedCalls;
  }

  TempDir dir;

 private:
  char previous_[4096] = {};
};

cli::Outcome runZep(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  arguments.insert(arguments.begin(), "zep");
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const cli::CommandLine line = cli::parseCommandLine(static_cast<int>(arguments.size()), argv.data());
  cli::Messages messages(true);
  const zep::Options stop;
  cli::JobSettings settings{line.options, messages};
  settings.stop = &stop;
  return cli::runFileJob(line.options.files.at(0), settings);
}

// A console that shows nothing and reads the answers from `answers`.
struct QuietConsole {
  explicit QuietConsole(const std::string& answers) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
    (void)::write(fds[1], answers.data(), answers.size());
    ::close(fds[1]);
    input = fds[0];
    output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    TerminalSettings settings;
    settings.inputFd = input;
    settings.outputFd = output;
    console = std::make_unique<Console>(settings);
  }
  ~QuietConsole() {
    console.reset();
    ::close(input);
    ::close(output);
  }
  int input = -1;
  int output = -1;
  std::unique_ptr<Console> console;
};

TEST(PlacementOrder, ZepSyncsRenamesSyncsTheDirectoryThenRemovesTheInput) {
  {
    SCOPED_TRACE("zep a: the input goes");
    RecordedRun run;
    writeFile(run.dir.file("a"), TEXT);
    ASSERT_EQ(runZep({"a"}), cli::Outcome::DONE);
    const std::vector<PlacementCall> expected = {
        {Step::FILE_SYNC, ""}, {Step::RENAME, "a.zep"}, {Step::DIRECTORY_SYNC, ""}, {Step::REMOVE, "a"}};
    EXPECT_EQ(run.calls(), expected);
  }
  {
    SCOPED_TRACE("zep -d a.zep: the archive goes");
    RecordedRun run;
    Bytes archive;
    ASSERT_TRUE(compressBuffer(TEXT, archive).ok());
    writeFile(run.dir.file("a.zep"), archive);
    ASSERT_EQ(runZep({"-d", "a.zep"}), cli::Outcome::DONE);
    const std::vector<PlacementCall> expected = {
        {Step::FILE_SYNC, ""}, {Step::RENAME, "a"}, {Step::DIRECTORY_SYNC, ""}, {Step::REMOVE, "a.zep"}};
    EXPECT_EQ(run.calls(), expected);
  }
  {
    SCOPED_TRACE("zep -f a over an older a.zep: the older file goes");
    RecordedRun run;
    writeFile(run.dir.file("a"), TEXT);
    writeFile(run.dir.file("a.zep"), bytesOf("older"));
    ASSERT_EQ(runZep({"-fk", "a"}), cli::Outcome::DONE);
    const std::vector<PlacementCall> expected = {
        {Step::FILE_SYNC, ""}, {Step::RENAME, "a.zep"}, {Step::DIRECTORY_SYNC, ""}};
    EXPECT_EQ(run.calls(), expected);
  }
  {
    SCOPED_TRACE("zep -k a: nothing goes, nothing is synced");
    RecordedRun run;
    writeFile(run.dir.file("a"), TEXT);
    ASSERT_EQ(runZep({"-k", "a"}), cli::Outcome::DONE);
    const std::vector<PlacementCall> expected = {{Step::RENAME, "a.zep"}};
    EXPECT_EQ(run.calls(), expected);
  }
}

TEST(PlacementOrder, ZepDownSyncsTheRestoredFileBeforeItReplacesTheArchive) {
  RecordedRun run;
  Bytes archive;
  ASSERT_TRUE(compressBuffer(TEXT, archive).ok());
  writeFile(run.dir.file("A.ZEP"), archive);
  QuietConsole quiet("\n");
  ASSERT_EQ(runGuarded(*quiet.console, [](Console& console) { return runDecompressor(console, "A.ZEP"); }), 0);
  const std::vector<PlacementCall> expected = {
      {Step::FILE_SYNC, ""}, {Step::RENAME, "A.ZEP"}, {Step::DIRECTORY_SYNC, ""}};
  EXPECT_EQ(run.calls(), expected);
  EXPECT_EQ(readFile(run.dir.file("A.ZEP")), TEXT);
}

TEST(PlacementOrder, ZepUpRenamesItsWorkFileAndRemovesNothing) {
  RecordedRun run;
  writeFile(run.dir.file("A.TXT"), TEXT);
  QuietConsole quiet("");
  ASSERT_EQ(runGuarded(*quiet.console, [](Console& console) { return runCompressor(console, "A.TXT"); }), 0);
  // The input stays: nothing goes that the archive would stand for.
  const std::vector<PlacementCall> expected = {{Step::RENAME, "A.zep"}};
  EXPECT_EQ(run.calls(), expected);
  EXPECT_EQ(readFile(run.dir.file("A.TXT")), TEXT);
}

}  // namespace
}  // namespace zep::test
