// SPDX-License-Identifier: MIT
// zep-up and zep-down (and zep, for its messages) started in the background
// of the terminal they draw on (`zep-up FILE &`, or under timeout, which
// gives its command a process group of its own): they leave the terminal's
// modes to the foreground, work through without being stopped, and a
// SIGTERM (followed by SIGCONT, as timeout and the shells send it to a
// stopped job) ends them wherever they wait, with the stop's exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep::test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may be slow, a run that hangs never ends.
constexpr auto DEADLINE = std::chrono::seconds(30);

const Bytes TEXT = text(20000, 11);

Bytes archiveOf(const Bytes& input) {
  Bytes archive;
  if (!compressBuffer(input, archive)) throw std::runtime_error("compressBuffer failed");
  return archive;
}

// The state letter of process `pid` in /proc (R, S, T for stopped, ...).
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// A session of its own whose controlling terminal is `terminal`: its leader
// stays in the foreground and starts the program in a process group of its
// own, in the background, with the terminal as its standard descriptors.
class BackgroundRun {
 public:
  BackgroundRun(const PseudoTerminal& terminal, const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory)
      : terminal_(terminal) {
    int pidPipe[2];
    if (::pipe(pidPipe) != 0) throw std::runtime_error("no pipe");
    leader_ = ::fork();
    if (leader_ == 0) {
      ::close(pidPipe[0]);
      if (::setsid() < 0 || ::ioctl(terminal.slave, TIOCSCTTY, 0) != 0) ::_exit(120);
      const pid_t child = ::fork();
      if (child == 0) {
        ::setpgid(0, 0);
        for (int fd = 0; fd < 3; ++fd) ::dup2(terminal.slave, fd);
        if (::chdir(directory.c_str()) != 0) ::_exit(121);
        ::setenv("TERM", "xterm", 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
      }
      ::setpgid(child, child);
      (void)::write(pidPipe[1], &child, sizeof child);
      int status = 0;
      ::waitpid(child, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status));
    }
    ::close(pidPipe[1]);
    if (::read(pidPipe[0], &program_, sizeof program_) != static_cast<ssize_t>(sizeof program_)) program_ = 0;
    ::close(pidPipe[0]);
  }
  ~BackgroundRun() {
    if (status_) return;
    if (program_ > 0) ::kill(program_, SIGKILL);
    ::waitpid(leader_, nullptr, 0);
  }

  pid_t program() const { return program_; }

  // Waits until the program is stopped (true) or has ended (false), or the
  // deadline passes (false), reading what it draws meanwhile.
  bool waitUntilStopped() {
    for (const auto end = Clock::now() + DEADLINE; Clock::now() < end; pause()) {
      if (ended()) return false;
      if (stateOf(program_) == 'T') return true;
    }
    return false;
  }
  // The program's exit status once it has ended, or nothing when it has not
  // by the deadline.
  std::optional<int> exitStatus() {
    for (const auto end = Clock::now() + DEADLINE; Clock::now() < end; pause()) {
      if (ended()) return status_;
    }
    return std::nullopt;
  }
  // What timeout and a shell's kill do to a stopped job.
  void terminate() const {
    ::kill(program_, SIGTERM);
    ::kill(program_, SIGCONT);
  }

 private:
  bool ended() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(leader_, &status, WNOHANG) != leader_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  void pause() {
    shown_ += terminal_.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  const PseudoTerminal& terminal_;
  pid_t leader_ = -1;
  pid_t program_ = 0;
  std::optional<int> status_;
  std::string shown_;
};

tcflag_t localModes(const PseudoTerminal& terminal) {
  termios modes{};
  ::tcgetattr(terminal.master, &modes);
  return modes.c_lflag;
}

TEST(BackgroundTerminal, ZepUpWorksThroughWithoutTouchingTheModes) {
  PseudoTerminal terminal;
  const tcflag_t before = localModes(terminal);
  TempDir dir;
  writeFile(dir.file("A.TXT"), TEXT);
  BackgroundRun run(terminal, ZEP_UP, {"A.TXT"}, dir.path());
  ASSERT_GT(run.program(), 0);
  const std::optional<int> status = run.exitStatus();
  if (!status) {
    // As timeout ends it: the run must end then too.
    run.terminate();
    ADD_FAILURE() << "zep-up did not finish in the background; SIGTERM then ended it: "
                  << (run.exitStatus() ? "yes" : "no");
    return;
  }
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(readFile(dir.file("A.zep")), archiveOf(TEXT));
  EXPECT_EQ(localModes(terminal), before) << "the modes are the foreground's";
}

// Each program waits somewhere the background cannot go on: zep-down at its
// prompt (a read of the keyboard), zep-up at its first frame and zep at its
// line on standard error, on a terminal that stops the background's writes.
// SIGTERM then ends it, with no partial output left behind.
TEST(BackgroundTerminal, SigtermEndsARunStoppedByItsTerminal) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    bool stopsWrites;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"zep-down at its prompt", ZEP_DOWN, {"A.ZEP"}, false, {"A.TXT", "A.ZEP"}},
      {"zep-up at its first frame, stty tostop", ZEP_UP, {"A.TXT"}, true, {"A.TXT", "A.ZEP"}},
      {"zep at its -v line, stty tostop", ZEP_PROGRAM, {"-kv", "A.TXT"}, true, {"A.TXT", "A.TXT.zep", "A.ZEP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    if (c.stopsWrites) {
      termios modes{};
      ASSERT_EQ(::tcgetattr(terminal.master, &modes), 0);
      modes.c_lflag |= TOSTOP;
      ASSERT_EQ(::tcsetattr(terminal.master, TCSANOW, &modes), 0);
    }
    const tcflag_t before = localModes(terminal);
    TempDir dir;
    writeFile(dir.file("A.TXT"), TEXT);
    writeFile(dir.file("A.ZEP"), archiveOf(TEXT));
    BackgroundRun run(terminal, c.program, c.arguments, dir.path());
    ASSERT_GT(run.program(), 0);
    ASSERT_TRUE(run.waitUntilStopped()) << "the background run waits";
    run.terminate();
    const std::optional<int> status = run.exitStatus();
    ASSERT_TRUE(status.has_value()) << "SIGTERM ends it";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(dir.entries(), c.left);
    EXPECT_EQ(localModes(terminal), before);
  }
}

}  // namespace
}  // namespace zep::test
