// SPDX-License-Identifier: MIT
// Running the built programs on a POSIX system: a child with the run's
// standard streams, limits, user, signals and seccomp filter.
#include "tests/support/test_files.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zep::test {
namespace {

// Makes every later fallocate of this process and the programs it starts
// return `error`, or kill the process for RESERVATION_KILLS.
bool refuseFallocate(int error) {
  const std::uint32_t refusal =
      error == RESERVATION_KILLS ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refusal),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether process `pid` has a handler of its own for `signalNumber`: the
// signals it catches, as the kernel lists them in hexadecimal.
bool catchesSignal(pid_t pid, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const std::uint64_t caught = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (caught >> (signalNumber - 1) & 1U) != 0;
  }
  return false;
}

// What runs this build's programs ahead of their name: nothing on the
// machine they were built for, the emulator's words in a cross build.
std::vector<std::string> programRunner() {
  std::vector<std::string> words;
  std::istringstream runner(ZEP_PROGRAM_RUNNER);
  for (std::string word; runner >> word;) words.push_back(word);
  return words;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const ProgramRun& run) {
  int inPipe[2];
  int outPipe[2];
  if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(run.inputFd >= 0 ? run.inputFd : inPipe[0], 0) != 0) ::_exit(126);
    if (::dup2(run.outputFd >= 0 ? run.outputFd : outPipe[1], 1) != 1) ::_exit(126);
    if (::dup2(run.errorFd >= 0 ? run.errorFd : outPipe[1], 2) != 2) ::_exit(126);
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    // As a shell starts a program: SIGPIPE at its default, which the test
    // itself ignores for its own writes into the program's pipes; ignored
    // only where the run says so.
    ::signal(SIGPIPE, SIG_DFL);
    for (const int signalNumber : run.ignoredSignals) ::signal(signalNumber, SIG_IGN);
    for (const int fd : run.closedDescriptors) ::close(fd);
    if (run.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // Before the user id is given up: a process limit then counts the
    // processes of the new user, this one included.
    for (const ResourceLimit& resource : run.resourceLimits) {
      if (resource.resource == RLIMIT_NOFILE && ::close_range(3, ~0U, 0) != 0) ::_exit(126);
      const rlimit limit{static_cast<rlim_t>(resource.value), static_cast<rlim_t>(resource.value)};
      if (::setrlimit(static_cast<__rlimit_resource_t>(resource.resource), &limit) != 0) ::_exit(126);
    }
    // The group first: once the user id is given up, so is the right to
    // change groups.
    if (run.groupId >= 0 || run.userId >= 0) {
      std::vector<gid_t> groups(run.supplementaryGroups.begin(), run.supplementaryGroups.end());
      if (::setgroups(groups.size(), groups.data()) != 0) ::_exit(126);
    }
    if (run.groupId >= 0 && ::setresgid(static_cast<gid_t>(run.groupId), static_cast<gid_t>(run.groupId),
                                         static_cast<gid_t>(run.groupId)) != 0) {
      ::_exit(126);
    }
    if (run.userId >= 0 && ::setresuid(static_cast<uid_t>(run.userId), static_cast<uid_t>(run.userId),
                                        static_cast<uid_t>(run.userId)) != 0) {
      ::_exit(126);
    }
    if (::chdir(run.directory.c_str()) != 0) ::_exit(127);
    if (run.refuseReservations != 0 && !refuseFallocate(run.refuseReservations)) ::_exit(126);
    for (const std::string& entry : run.environment) ::putenv(const_cast<char*>(entry.c_str()));
    // A build for another machine runs its programs through its emulator,
    // named before the program as CTest names it before the tests.
    const std::vector<std::string> runner = programRunner();
    std::vector<char*> argv;
    for (const std::string& word : runner) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (run.started) run.started(child);
  // Feed standard input from a thread so that a large input cannot dead-lock
  // against a large output.
  std::thread feeder([fd = inPipe[1], input = run.input] {
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t put = ::write(fd, input.data() + done, input.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });
  ProgramResult result;
  const auto deadline = started + std::chrono::seconds(run.timeoutSeconds);
  auto signalAt = started + std::chrono::milliseconds(run.signalAfterMilliseconds);
  bool signalSent = run.signalNumber == 0;
  bool handlerSet = !run.signalAfterHandlerSet;
  bool moveMade = !run.whileRunning;
  ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  char buffer[65536];
  int status = 0;
  bool exited = false;
  while (!exited) {
    const ssize_t got = ::read(outPipe[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (::waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!moveMade) moveMade = run.whileRunning();
    if (!handlerSet && catchesSignal(child, run.readySignal != 0 ? run.readySignal : run.signalNumber)) {
      handlerSet = true;
      result.handlerSeen = true;
      signalAt = now + std::chrono::milliseconds(run.signalAfterMilliseconds);
    }
    if (!signalSent && handlerSet && (run.signalWhen ? run.signalWhen() : now >= signalAt)) {
      ::kill(child, run.signalNumber);
      signalSent = true;
      if (run.afterSignal) run.afterSignal();
      continue;
    }
    if (now > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.timedOut = true;
      exited = true;
      break;
    }
    // Short naps, so that a signal lands within a millisecond of its moment.
    std::this_thread::sleep_for(std::chrono::microseconds(signalSent && moveMade ? 2000 : 500));
  }
  for (;;) {
    const ssize_t got = ::read(outPipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(outPipe[0]);
  feeder.join();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.killedBySignal = WIFSIGNALED(status);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string loadedLibrary(const std::string& program, const std::string& soname) {
  // With this variable the loader lists "\tsoname => path (address)" for
  // every library it maps, and the program itself never runs.
  ProgramRun run;
  run.environment = {"LD_TRACE_LOADED_OBJECTS=1"};
  const ProgramResult listed = runProgram(program, run);
  if (listed.exitStatus != 0) return "";
  const std::string key = "\t" + soname + " => ";
  const std::size_t at = listed.output.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  const std::string line = listed.output.substr(start, listed.output.find('\n', start) - start);
  const std::size_t end = line.find(" (");
  return end == std::string::npos ? "" : line.substr(0, end);  // "not found" has no address
}

std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string candidate = directories.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace zep::test
