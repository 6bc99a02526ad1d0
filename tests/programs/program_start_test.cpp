// SPDX-License-Identifier: MIT
// What the three programs take over from whoever starts them: a signal left
// ignored (nohup, a background job) stays ignored through the whole run, and
// a standard descriptor left closed never becomes one of the program's
// files, whose bytes the screen or the messages would then be written into.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep::test {
namespace {

const Bytes TEXT = text(20000, 7);

Bytes archiveOf(const Bytes& input) {
  Bytes archive;
  if (!compressBuffer(input, archive)) throw std::runtime_error("compressBuffer failed");
  return archive;
}

const Bytes ARCHIVE = archiveOf(TEXT);

// A pipe for a program's standard input that the test fills when it wants.
struct HeldInput {
  HeldInput() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  }
  ~HeldInput() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void feed(const Bytes& bytes) {
    if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("the pipe took fewer bytes");
    }
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// What descriptor `fd` of process `pid` leads to; "" when it is closed.
std::string descriptorTarget(pid_t pid, int fd) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : target.string();
}

// Whether one of the descriptors of process `pid` leads into `directory`.
bool holdsFileIn(pid_t pid, const std::string& directory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (!gone && target.rfind(directory + "/", 0) == 0) return true;
  }
  return false;
}

// One program's run that waits for the test with files of its own open,
// until `release` is called: zep buffering standard input into its spool
// file (beside its output), zep-up waiting for the work file that another
// run holds, zep-down at its prompt after the restore (the answer empty:
// the restored file keeps the archive's name). It then leaves `expected` at
// `resultName`.
struct WaitingRun {
  std::vector<std::string> arguments;
  std::function<bool(pid_t)> waiting;  // whether process `pid` has come to its wait
  std::function<void()> release;
  std::string resultName;
  Bytes expected;
};

WaitingRun waitingRunOf(const std::string& program, const TempDir& dir, HeldInput& input) {
  if (program == ZEP_PROGRAM) {
    return {{"-o", "out.zep"},
            [&dir](pid_t pid) { return holdsFileIn(pid, dir.path()); },
            [&input] { input.feed(TEXT); },
            "out.zep",
            ARCHIVE};
  }
  if (program == ZEP_UP) {
    writeFile(dir.file("A.TXT"), TEXT);
    writeFile(dir.file("output.zep"), Bytes{});
    const int lock = ::open(dir.file("output.zep").c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot hold the work file");
    return {{"A.TXT"}, [&dir](pid_t pid) { return holdsFileIn(pid, dir.path()); }, [lock] { ::close(lock); }, "A.zep",
            ARCHIVE};
  }
  writeFile(dir.file("A.ZEP"), ARCHIVE);
  return {{"A.ZEP"},
          [&dir](pid_t) { return readFile(dir.file("A.ZEP")) == TEXT; },
          [&input] { input.feed(bytesOf("\n")); },
          "A.ZEP",
          TEXT};
}

TEST(ProgramStart, ASignalIgnoredByTheCallerStaysIgnored) {
  for (const int signalNumber : {SIGHUP, SIGINT}) {
    for (const char* program : {ZEP_PROGRAM, ZEP_UP, ZEP_DOWN}) {
      SCOPED_TRACE(std::string(program) + ", signal " + std::to_string(signalNumber));
      TempDir dir;
      HeldInput input;
      const WaitingRun waiting = waitingRunOf(program, dir, input);
      ProgramRun run;
      run.directory = dir.path();
      run.inputFd = input.fds[0];
      run.arguments = waiting.arguments;
      // The program goes on only after the signal.
      run.afterSignal = waiting.release;
      run.ignoredSignals = {signalNumber};
      run.signalNumber = signalNumber;
      run.signalAfterHandlerSet = true;
      // The last stop handler the programs set up.
      run.readySignal = SIGXCPU;
      const ProgramResult result = runProgram(program, run);
      ASSERT_TRUE(result.handlerSeen);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_TRUE(fileExists(dir.file(waiting.resultName)));
      if (fileExists(dir.file(waiting.resultName))) {
        EXPECT_EQ(readFile(dir.file(waiting.resultName)), waiting.expected);
      }
    }
  }
}

TEST(ProgramStart, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  // Each program waits with a file of its own open (zep its spool file of
  // standard input, zep-up its input while another run holds the work file)
  // or at its prompt (zep-down): descriptors 1 and 2, closed at the start,
  // are /dev/null, and none of the run's files.
  for (const char* program : {ZEP_PROGRAM, ZEP_UP, ZEP_DOWN}) {
    SCOPED_TRACE(program);
    TempDir dir;
    TempDir spool;
    HeldInput input;
    const WaitingRun waiting = waitingRunOf(program, dir, input);
    pid_t pid = 0;
    std::vector<std::string> shown;
    ProgramRun run;
    run.directory = dir.path();
    run.inputFd = input.fds[0];
    run.arguments = waiting.arguments;
    run.closedDescriptors = {1, 2};
    run.environment = {"TMPDIR=" + spool.path()};
    run.started = [&](pid_t started) { pid = started; };
    run.whileRunning = [&] {
      // Before the program is started, the test's own descriptors are seen.
      std::error_code error;
      const auto image = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (error || !std::filesystem::equivalent(image, program, error) || !waiting.waiting(pid)) return false;
      shown = {descriptorTarget(pid, 1), descriptorTarget(pid, 2)};
      waiting.release();
      return true;
    };
    const ProgramResult result = runProgram(program, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(shown, (std::vector<std::string>{"/dev/null", "/dev/null"}));
    ASSERT_TRUE(fileExists(dir.file(waiting.resultName)));
    EXPECT_EQ(readFile(dir.file(waiting.resultName)), waiting.expected);
  }
}

// gzip's case: the archive of standard input is not written into the spool
// file that would take the closed standard output's number; the run fails
// as a write to a closed descriptor does.
TEST(ProgramStart, ZepWithStandardOutputClosedFails) {
  TempDir dir;
  TempDir spool;
  ProgramRun run;
  run.directory = dir.path();
  run.arguments = {"-c"};
  run.input = std::string(TEXT.begin(), TEXT.end());
  run.closedDescriptors = {1};
  run.environment = {"TMPDIR=" + spool.path()};
  const ProgramResult result = runProgram(ZEP_PROGRAM, run);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find("Bad file descriptor"), std::string::npos) << result.output;
  EXPECT_EQ(spool.entries(), std::vector<std::string>{});
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zep::test
