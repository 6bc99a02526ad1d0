// SPDX-License-Identifier: MIT
// Test helpers: scratch directories, whole-file reads and writes, and running
// the built programs with a given standard input, directory and environment.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/file.h"

namespace zep::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// The file opened for reading; throws std::runtime_error when it cannot be.
File openForReading(const std::string& path);
// A 64-bit digest (FNV-1a over 8-byte words, and the length) of a file's
// bytes, for files too big to compare whole.
std::uint64_t fileChecksum(const std::string& path);

struct ProgramResult {
  int exitStatus = -1;  // the exit code, or 128 + signal when killed
  std::string output;   // standard output and standard error together
  bool killedBySignal = false;  // ended by a signal it did not handle
  bool timedOut = false;        // killed at the timeout
  double seconds = 0;           // from the start to the end of the run
  // With signalAfterHandlerSet: whether the program was seen to catch the
  // signal at all (no signal is sent to one that never does).
  bool handlerSeen = false;
};

// A limit set on the program with setrlimit (RLIMIT_NPROC, RLIMIT_STACK,
// RLIMIT_AS, ...), soft and hard alike.
struct ResourceLimit {
  int resource = 0;
  long long value = 0;
};

struct ProgramRun {
  std::vector<std::string> arguments;
  std::string directory = ".";
  std::string input;  // fed to standard input through a pipe
  // When 0 or more, standard input is this descriptor of the caller's (a
  // file, a device; its file position shared), and `input` is not used.
  int inputFd = -1;
  std::vector<std::string> environment;  // extra NAME=value entries
  int timeoutSeconds = 60;
  // RLIMIT_FSIZE for the program, in bytes: a write past it fails as on a
  // full disk. Below 0: no limit is set.
  long long fileSizeLimit = -1;
  // When above 0, every fallocate(2) of the program fails with this errno,
  // as on a disk without the room or a file system without reservations;
  // when RESERVATION_KILLS, the first one kills it (SIGSYS), which shows
  // that it reserves at all. A seccomp filter, set just before the program
  // starts.
  int refuseReservations = 0;
  // Limits set with setrlimit before the user id is given up. An
  // RLIMIT_NOFILE limit counts from the standard three: the descriptors the
  // test runner left open are closed first.
  std::vector<ResourceLimit> resourceLimits;
  // Run under this user and group id (the caller must be root to switch),
  // with these supplementary groups only. Below 0: as the caller.
  int userId = -1;
  int groupId = -1;
  std::vector<int> supplementaryGroups;
  // Sends `signalNumber` once, `signalAfterMilliseconds` after the start
  // (0: no signal), or, when `signalWhen` is set, as soon as it returns true
  // (asked about every half millisecond while the program runs).
  int signalNumber = 0;
  int signalAfterMilliseconds = 0;
  std::function<bool()> signalWhen;
  // signalAfterMilliseconds counts from the moment the program catches the
  // signal (its handler is set up) rather than from the start: how long a
  // start takes is the machine's load, not the program's.
  bool signalAfterHandlerSet = false;
  // The signal whose handler tells that the program is set up, for
  // signalAfterHandlerSet; 0: signalNumber's own.
  int readySignal = 0;
  // Called once, right after the signal was sent: the test's move that lets
  // a program waiting on it go on (the input fed, a lock let go).
  std::function<void()> afterSignal;
  // Told the program's process id once it is started.
  std::function<void(pid_t)> started;
  // Set to SIG_IGN in the program, as nohup or a shell leaves them.
  std::vector<int> ignoredSignals;
  // Closed in the program, after its standard descriptors were set up.
  std::vector<int> closedDescriptors;
  // Asked as often while the program runs, until it returns true: the test's
  // own move in the middle of a run (a file renamed, appended to).
  std::function<bool()> whileRunning;
  // When 0 or more: the program's standard output or error instead of the
  // pipe that collects `output` (a file, a terminal, a pipe of the test's
  // own). The caller keeps and closes them.
  int outputFd = -1;
  int errorFd = -1;
};

// The user id the tests switch to when permissions must count (root ignores
// them): nobody.
inline constexpr int UNPRIVILEGED_ID = 65534;

inline constexpr int RESERVATION_KILLS = -1;

// POSIX only (program_runs_posix.cpp), as is loadedLibrary: the tests that
// run programs are built where the programs are.
ProgramResult runProgram(const std::string& program, const ProgramRun& run);

// The file the dynamic loader maps for `soname` when `program` starts (its
// RUNPATH, the system's directories), as ldd tells it, without a shell:
// "" when the program needs no such library or the loader finds none.
std::string loadedLibrary(const std::string& program, const std::string& soname);

// Where `program` is found on PATH at this moment (not where it was when the
// build was configured), so that a test whose tool is missing can skip and
// say so; a run with PATH narrowed shows the same.
std::optional<std::string> findOnPath(const std::string& program);

}  // namespace zep::test
