// SPDX-License-Identifier: MIT
// Both programs against faults of the machine, each made for real: a disk
// that fills up (a file size limit), files and directories the user may not
// touch (run as an unprivileged user, since root ignores permissions), a
// directory shared with another user who plants things at the work name,
// too few file descriptors, the break key and a termination signal at random
// moments of long runs, and many runs at once in one directory. Whatever happens, the user's file and
// archive stay as they were, and no work file or temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

using Names = std::vector<std::string>;

ProgramRun runIn(const std::string& directory, const std::string& name) {
  ProgramRun run;
  run.arguments = {name};
  run.directory = directory;
  run.input = "RESTORED\n";
  return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes `input` under `name` and compresses it with zep-up; returns the
// archive's bytes, left in the directory as NAME.zep (upper-cased base name).
Bytes makeArchive(const std::string& directory, const std::string& name, const Bytes& input) {
  writeFile(directory + "/" + name, input);
  const ProgramResult result = runProgram(ZEP_UP, runIn(directory, name));
  if (result.exitStatus != 0) throw std::runtime_error("zep-up failed: " + result.output);
  std::string base = name.substr(0, name.find('.'));
  std::transform(base.begin(), base.end(), base.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  const std::string archive = directory + "/" + base + ".zep";
  Bytes bytes = readFile(archive);
  ::unlink((directory + "/" + name).c_str());
  return bytes;
}

Names entriesOf(const std::string& directory) {
  Names names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- A full disk -----------------------------------------------------------

TEST(DiskFull, CompressorStopsAndLeavesNoArchive) {
  // A small input, coded on the calling thread, and one big enough for the
  // coding to be spread over worker threads.
  for (const std::size_t size : {std::size_t{60000}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const Bytes input = lettersAndAnyByte(size, 1);
    const Bytes archive = makeArchive(dir.path(), "data.bin", input);
    ::unlink(dir.file("DATA.zep").c_str());
    writeFile(dir.file("data.bin"), input);
    const auto archiveSize = static_cast<long long>(archive.size());
    // Limits inside the header, the tree records, the first output block, at
    // and past a block's end, and deep in the codes.
    for (const long long limit : {0LL, 3LL, 8LL, 200LL, 4999LL, 5000LL, 5001LL, 12345LL, archiveSize / 2,
                                  archiveSize - 1}) {
      SCOPED_TRACE(limit);
      ProgramRun run = runIn(dir.path(), "data.bin");
      run.fileSizeLimit = limit;
      const ProgramResult result = runProgram(ZEP_UP, run);
      EXPECT_EQ(result.exitStatus, 1) << result.output;
      EXPECT_FALSE(result.killedBySignal);
      EXPECT_TRUE(contains(result.output, "Disk full")) << result.output;
      EXPECT_EQ(dir.entries(), Names{"data.bin"});
      EXPECT_EQ(readFile(dir.file("data.bin")), input);
    }
    // The limit itself is no fault: an archive that just fits is written.
    ProgramRun fits = runIn(dir.path(), "data.bin");
    fits.fileSizeLimit = archiveSize;
    const ProgramResult result = runProgram(ZEP_UP, fits);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(readFile(dir.file("DATA.zep")), archive);
  }
}

TEST(DiskFull, DecompressorStopsAndLeavesTheArchive) {
  TempDir dir;
  const Bytes input = lettersAndAnyByte(60000, 2);
  const Bytes archive = makeArchive(dir.path(), "data.bin", input);
  for (const long long limit : {0LL, 1LL, 4999LL, 5000LL, 5001LL, 30000LL, 59999LL}) {
    SCOPED_TRACE(limit);
    ProgramRun run = runIn(dir.path(), "DATA.zep");
    run.fileSizeLimit = limit;
    const ProgramResult result = runProgram(ZEP_DOWN, run);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_FALSE(result.killedBySignal);
    EXPECT_TRUE(contains(result.output, "Disk full")) << result.output;
    // However early the disk filled, the restore's writes go out after all
    // 60000 bytes are decoded: the stop shows the percentage reached then.
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "Decompressing Zep... 98 %");
    EXPECT_EQ(dir.entries(), Names{"DATA.zep"});
    EXPECT_EQ(readFile(dir.file("DATA.zep")), archive);
  }
  ProgramRun fits = runIn(dir.path(), "DATA.zep");
  fits.fileSizeLimit = static_cast<long long>(input.size());
  const ProgramResult result = runProgram(ZEP_DOWN, fits);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(dir.entries(), Names{"RESTORED"});
  EXPECT_EQ(readFile(dir.file("RESTORED")), input);
}

// Both programs set aside their output's room first; where that is refused
// (a disk without the room, a file system without reservations) they go on
// without it, so that a full disk still stops them at the byte that does
// not fit, with the screen such a stop shows.
TEST(DiskFull, RefusedReservationLeavesTheStopAtTheByteThatDoesNotFit) {
  TempDir dir;
  const Bytes input = lettersAndAnyByte(std::size_t{3} << 20, 3);
  const Bytes archive = makeArchive(dir.path(), "data.bin", input);
  const auto archiveSize = static_cast<long long>(archive.size());
  const auto inputSize = static_cast<long long>(input.size());
  struct Program {
    const char* title;
    std::string path;
    std::string file;       // the one file the directory holds before and after a stop
    Bytes bytes;            // its bytes
    std::string output;     // what a finished run writes
    Bytes outputBytes;
    Names finished;         // and the directory then
    std::vector<long long> limits;
  };
  const std::vector<Program> programs = {
      {"zep-up", ZEP_UP, "data.bin", input, "DATA.zep", archive, {"DATA.zep", "data.bin"}, {0, 200, 5001, archiveSize / 2, archiveSize - 1}},
      {"zep-down", ZEP_DOWN, "DATA.zep", archive, "RESTORED", input, {"RESTORED"}, {0, 5001, inputSize / 2, inputSize - 1}},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.title);
    const auto reset = [&] {
      for (const std::string& entry : dir.entries()) ::unlink(dir.file(entry).c_str());
      writeFile(dir.file(program.file), program.bytes);
    };
    // That the program reserves at all: a reservation that kills it does.
    reset();
    ProgramRun killing = runIn(dir.path(), program.file);
    killing.refuseReservations = RESERVATION_KILLS;
    EXPECT_TRUE(runProgram(program.path, killing).killedBySignal);
    for (const long long limit : program.limits) {
      SCOPED_TRACE(limit);
      reset();
      ProgramRun plain = runIn(dir.path(), program.file);
      plain.fileSizeLimit = limit;
      const ProgramResult expected = runProgram(program.path, plain);
      ASSERT_EQ(expected.exitStatus, 1) << expected.output;
      for (const int refusal : {ENOSPC, EOPNOTSUPP, EFBIG}) {
        SCOPED_TRACE(std::strerror(refusal));
        reset();
        ProgramRun refused = plain;
        refused.refuseReservations = refusal;
        const ProgramResult result = runProgram(program.path, refused);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_FALSE(result.killedBySignal);
        EXPECT_EQ(result.output, expected.output);
        EXPECT_EQ(dir.entries(), Names{program.file});
        EXPECT_EQ(readFile(dir.file(program.file)), program.bytes);
      }
    }
    // Without a limit the refused reservation costs nothing at all.
    reset();
    ProgramRun whole = runIn(dir.path(), program.file);
    whole.refuseReservations = ENOSPC;
    const ProgramResult result = runProgram(program.path, whole);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(dir.entries(), program.finished);
    EXPECT_EQ(readFile(dir.file(program.output)), program.outputBytes);
  }
}

// --- Scarce resources -------------------------------------------------------

// A user id that no other test runs as, so that a limit of one process for
// it counts the program's own threads only.
constexpr int LONE_USER_ID = 65533;

struct ScarceCase {
  std::string title;
  bool compress = true;  // zep-up, else zep-down
  int resource = 0;
  long long value = 0;
  bool asLoneUser = false;  // process limits bind only users other than root
};

// Threads that cannot be had (one process allowed), an address space too
// small for eight threads with the usual stacks of 8 MB, and a small stack:
// both programs still do the whole run, with the archive and the screen of
// an unlimited run.
TEST(ScarceResources, RunsFinishAsWithoutTheLimit) {
  const std::vector<ScarceCase> cases = {
      {"zep-up, one process allowed", true, RLIMIT_NPROC, 1, true},
      {"zep-down, one process allowed", false, RLIMIT_NPROC, 1, true},
#if !defined(__SANITIZE_ADDRESS__)
      // The sanitizers' own memory and stack needs are far beyond these.
      {"zep-up, 24 MB of address space", true, RLIMIT_AS, 24LL << 20, false},
      {"zep-down, 24 MB of address space", false, RLIMIT_AS, 24LL << 20, false},
      {"zep-up, 64 KB of stack", true, RLIMIT_STACK, 64LL << 10, false},
      {"zep-down, 64 KB of stack", false, RLIMIT_STACK, 64LL << 10, false},
      {"zep-up, 32 KB of stack", true, RLIMIT_STACK, 32LL << 10, false},
      {"zep-down, 32 KB of stack", false, RLIMIT_STACK, 32LL << 10, false},
#endif
  };
  // Large enough for the passes to plan worker threads.
  const Bytes input = lettersAndAnyByte(3 << 20, 5);
  TempDir maker;
  const Bytes archive = makeArchive(maker.path(), "data.bin", input);
  // The screens of unlimited runs, to compare with.
  std::string compressScreen;
  std::string restoreScreen;
  {
    TempDir dir;
    writeFile(dir.file("data.bin"), input);
    compressScreen = runProgram(ZEP_UP, runIn(dir.path(), "data.bin")).output;
    restoreScreen = runProgram(ZEP_DOWN, runIn(dir.path(), "DATA.zep")).output;
  }
  for (const ScarceCase& test : cases) {
    SCOPED_TRACE(test.title);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string name = test.compress ? "data.bin" : "DATA.zep";
    writeFile(dir.file(name), test.compress ? input : archive);
    ProgramRun run = runIn(dir.path(), name);
    run.resourceLimits = {{test.resource, test.value}};
    if (test.asLoneUser) {
      run.userId = LONE_USER_ID;
      run.groupId = LONE_USER_ID;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at the end stops the program with a thread of its own,
    // which a limit of one process refuses.
    if (test.resource == RLIMIT_NPROC) run.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    const ProgramResult result = runProgram(test.compress ? ZEP_UP : ZEP_DOWN, run);
    EXPECT_FALSE(result.killedBySignal) << result.output;
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    if (test.compress) {
      EXPECT_EQ(result.output, compressScreen);
      EXPECT_EQ(dir.entries(), (Names{"DATA.zep", "data.bin"}));
      if (fileExists(dir.file("DATA.zep"))) {
        EXPECT_EQ(readFile(dir.file("DATA.zep")), archive);
      }
    } else {
      EXPECT_EQ(result.output, restoreScreen);
      EXPECT_EQ(dir.entries(), Names{"RESTORED"});
      if (fileExists(dir.file("RESTORED"))) {
        EXPECT_EQ(readFile(dir.file("RESTORED")), input);
      }
    }
  }
}

// --- No access ---------------------------------------------------------------

struct AccessCase {
  std::string title;
  bool compress = true;        // zep-up, else zep-down
  mode_t directoryMode = 0;    // of the work directory, owned by root
  mode_t fileMode = 0;         // of the input or archive, owned by root
  bool leftoverWorkFile = false;  // a read-only output.zep from an earlier run
  bool succeeds = false;
  std::string message = "Permission denied";  // of a refusal
};

TEST(NoAccess, RefusedFilesAndDirectoriesLoseNothing) {
  const std::vector<AccessCase> cases = {
      // Controls: with the rights it needs, the unprivileged user succeeds.
      {"zep-up with all rights", true, 0777, 0644, false, true},
      {"zep-down with all rights", false, 0777, 0644, false, true},
      {"zep-up: read-only directory, no work file", true, 0555, 0644, false, false},
      // Another user's file at the work name: never opened, never deleted.
      {"zep-up: a read-only output.zep from earlier", true, 0777, 0644, true, false,
       "output.zep exists (an interrupted run may have left it): rename or remove it"},
      {"zep-up: an input that cannot be read", true, 0777, 0000, false, false},
      {"zep-down: archive in a read-only directory", false, 0555, 0644, false, false},
      {"zep-down: an archive that cannot be read", false, 0777, 0000, false, false},
  };
  const Bytes input = lettersAndAnyByte(25000, 3);
  Bytes archive;
  {
    TempDir maker;
    archive = makeArchive(maker.path(), "data.bin", input);
  }
  for (const AccessCase& test : cases) {
    SCOPED_TRACE(test.title);
    TempDir dir;
    // The unprivileged user may pass through the scratch directory.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    const std::string work = dir.file("work");
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    const std::string name = test.compress ? "data.bin" : "DATA.zep";
    const Bytes& content = test.compress ? input : archive;
    writeFile(work + "/" + name, content);
    ASSERT_EQ(::chmod((work + "/" + name).c_str(), test.fileMode), 0);
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    if (test.leftoverWorkFile) {
      writeFile(work + "/output.zep", earlier);
      ASSERT_EQ(::chmod((work + "/output.zep").c_str(), 0444), 0);
    }
    ASSERT_EQ(::chmod(work.c_str(), test.directoryMode), 0);
    const Names before = entriesOf(work);

    ProgramRun run = runIn(work, name);
    run.userId = UNPRIVILEGED_ID;
    run.groupId = UNPRIVILEGED_ID;
    const ProgramResult result = runProgram(test.compress ? ZEP_UP : ZEP_DOWN, run);
    EXPECT_FALSE(result.killedBySignal);
    if (test.succeeds) {
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      if (test.compress) {
        EXPECT_EQ(entriesOf(work), (Names{"DATA.zep", "data.bin"}));
        EXPECT_EQ(readFile(work + "/DATA.zep"), archive);
      } else {
        EXPECT_EQ(entriesOf(work), Names{"RESTORED"});
        EXPECT_EQ(readFile(work + "/RESTORED"), input);
      }
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_TRUE(contains(result.output, test.message)) << result.output;
    EXPECT_EQ(entriesOf(work), before);
    EXPECT_EQ(readFile(work + "/" + name), content);
    if (test.leftoverWorkFile) {
      EXPECT_EQ(readFile(work + "/output.zep"), earlier);
    }
  }
}

// --- A shared directory ----------------------------------------------------

// A directory open to all (mode 1777, like /tmp), in which the user (the
// unprivileged id) compresses a private file while another user (the planter)
// has put something at the work name first.
constexpr int PLANTER_ID = UNPRIVILEGED_ID - 1;

struct SharedDirectory {
  TempDir scratch;
  std::string path = scratch.file("shared");
  Bytes input = lettersAndAnyByte(25000, 5);

  SharedDirectory() {
    // The unprivileged users may pass through the scratch directory.
    if (::chmod(scratch.path().c_str(), 0711) != 0 || ::mkdir(path.c_str(), 0777) != 0 ||
        ::chmod(path.c_str(), 01777) != 0) {
      throw std::runtime_error("cannot make the shared directory");
    }
    writeFile(file("data.bin"), input);
    if (::chown(file("data.bin").c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0 ||
        ::chmod(file("data.bin").c_str(), 0600) != 0) {
      throw std::runtime_error("cannot give the input to the user");
    }
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  ProgramRun userRun() const {
    ProgramRun run = runIn(path, "data.bin");
    run.userId = UNPRIVILEGED_ID;
    run.groupId = UNPRIVILEGED_ID;
    run.timeoutSeconds = 20;
    return run;
  }
};

// What an entry is, as far as a run may ever change it.
struct EntryState {
  mode_t mode = 0;
  uid_t owner = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  std::string content;  // of a regular file, or where a link points
  bool operator==(const EntryState&) const = default;
};

EntryState stateOf(const std::string& path) {
  struct stat status {};
  EntryState state;
  if (::lstat(path.c_str(), &status) != 0) return state;
  state = {status.st_mode, status.st_uid, status.st_nlink, status.st_ino, ""};
  if (S_ISREG(status.st_mode)) {
    const Bytes bytes = readFile(path);
    state.content.assign(bytes.begin(), bytes.end());
  } else if (S_ISLNK(status.st_mode)) {
    char target[256] = {};
    const ssize_t got = ::readlink(path.c_str(), target, sizeof target);
    state.content.assign(target, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  }
  return state;
}

struct Planted {
  std::string title;
  // Puts the thing at `workName` in `shared`; false when this machine
  // cannot make it.
  std::function<bool(const SharedDirectory& shared, const std::string& workName)> plant;
};

bool ownedBy(const std::string& path, int user, mode_t mode) {
  return ::lchown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) == 0 &&
         (mode == 0 || ::chmod(path.c_str(), mode) == 0);
}

TEST(SharedDirectory, WhatSitsAtTheWorkNameIsRefusedUntouched) {
  const std::vector<Planted> planted = {
      {"an empty file of another user's, open to all", [](const SharedDirectory&, const std::string& at) {
         writeFile(at, Bytes{});
         return ownedBy(at, PLANTER_ID, 0666);
       }},
      {"a file of another user's with content, open to all", [](const SharedDirectory&, const std::string& at) {
         writeFile(at, std::string("planted"));
         return ownedBy(at, PLANTER_ID, 0666);
       }},
      {"a link into a directory the planter cannot write", [](const SharedDirectory& shared, const std::string& at) {
         return ::mkdir(shared.file("private").c_str(), 0700) == 0 &&
                ownedBy(shared.file("private"), UNPRIVILEGED_ID, 0) &&
                ::symlink("private/made.zep", at.c_str()) == 0 && ownedBy(at, PLANTER_ID, 0);
       }},
      {"a link to /dev/null", [](const SharedDirectory&, const std::string& at) {
         return ::symlink("/dev/null", at.c_str()) == 0 && ownedBy(at, PLANTER_ID, 0);
       }},
      {"a FIFO of another user's", [](const SharedDirectory&, const std::string& at) {
         return ::mkfifo(at.c_str(), 0666) == 0 && ownedBy(at, PLANTER_ID, 0666);
       }},
      {"a FIFO of the user's own", [](const SharedDirectory&, const std::string& at) {
         return ::mkfifo(at.c_str(), 0600) == 0 && ownedBy(at, UNPRIVILEGED_ID, 0);
       }},
      {"a device like /dev/null", [](const SharedDirectory&, const std::string& at) {
         return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 && ownedBy(at, PLANTER_ID, 0666);
       }},
      {"a directory of another user's", [](const SharedDirectory&, const std::string& at) {
         return ::mkdir(at.c_str(), 0777) == 0 && ownedBy(at, PLANTER_ID, 0777);
       }},
      {"the user's archive whose rename was refused", [](const SharedDirectory&, const std::string& at) {
         writeFile(at, std::string("the only copy"));
         return ownedBy(at, UNPRIVILEGED_ID, 0600);
       }},
      {"an empty file of the user's own with a second name", [](const SharedDirectory& shared, const std::string& at) {
         writeFile(at, Bytes{});
         return ownedBy(at, UNPRIVILEGED_ID, 0644) && ::link(at.c_str(), shared.file("second.name").c_str()) == 0;
       }},
  };
  for (const Planted& thing : planted) {
    SCOPED_TRACE(thing.title);
    SharedDirectory shared;
    const std::string workName = shared.file("output.zep");
    if (!thing.plant(shared, workName)) {
      std::cout << "[ skipped  ] " << thing.title << ": cannot be made here (" << std::strerror(errno) << ")\n";
      continue;
    }
    const Names before = entriesOf(shared.path);
    const EntryState left = stateOf(workName);
    const ProgramResult result = runProgram(ZEP_UP, shared.userRun());
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.killedBySignal);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "\noutput.zep exists (an interrupted run may have left it): rename or remove it\n")) << result.output;
    EXPECT_EQ(entriesOf(shared.path), before);
    EXPECT_TRUE(stateOf(workName) == left);
    EXPECT_EQ(readFile(shared.file("data.bin")), shared.input);
    if (fileExists(shared.file("private"))) {
      EXPECT_EQ(entriesOf(shared.file("private")), Names{});
    }
  }
}

TEST(SharedDirectory, EmptyLeftoverOfTheUsersOwnMakesWay) {
  SharedDirectory shared;
  const std::string workName = shared.file("output.zep");
  writeFile(workName, Bytes{});
  ASSERT_TRUE(ownedBy(workName, UNPRIVILEGED_ID, 0666));
  // Opened by someone while it was open to all, and kept open.
  const int heldByOthers = ::open(workName.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(heldByOthers, 0);
  const ProgramResult result = runProgram(ZEP_UP, shared.userRun());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(entriesOf(shared.path), (Names{"DATA.zep", "data.bin"}));
  EXPECT_EQ(readReferenceArchive(readFile(shared.file("DATA.zep"))).restored, shared.input);
  // The archive went into a new file of the input's bits, not into the one
  // others hold.
  struct stat held {};
  ASSERT_EQ(::fstat(heldByOthers, &held), 0);
  EXPECT_EQ(held.st_size, 0);
  ::close(heldByOthers);
  EXPECT_EQ(stateOf(shared.file("DATA.zep")).mode & 07777, 0600U);
}

TEST(SharedDirectory, HeldWorkFileIsWaitedForAndTheBreakKeyEndsTheWait) {
  struct Case {
    std::string title;
    bool released;  // the holder renames its archive away and lets go
  };
  for (const Case& c : std::vector<Case>{{"the other run finishes", true}, {"the other run holds on", false}}) {
    SCOPED_TRACE(c.title);
    SharedDirectory shared;
    const std::string workName = shared.file("output.zep");
    // Another process of the user's working on its archive, under the lock.
    writeFile(workName, std::string("another run's archive"));
    ASSERT_TRUE(ownedBy(workName, UNPRIVILEGED_ID, 0600));
    const int holder = ::open(workName.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const EntryState held = stateOf(workName);

    // Long enough for the run to be waiting, even under the sanitizers.
    constexpr int HOLD_MILLISECONDS = 1500;
    ProgramRun run = shared.userRun();
    if (!c.released) {
      run.signalNumber = SIGINT;
      run.signalAfterMilliseconds = HOLD_MILLISECONDS;
    }
    std::future<ProgramResult> started = std::async(std::launch::async, [&run] { return runProgram(ZEP_UP, run); });
    if (c.released) {
      std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MILLISECONDS));
      ASSERT_EQ(::rename(workName.c_str(), shared.file("OTHER.zep").c_str()), 0);
      ::close(holder);
    }
    const ProgramResult result = started.get();
    if (!c.released) ::close(holder);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(contains(result.output, "\nWaiting for another ZEP-UP in this directory...")) << result.output;
    if (c.released) {
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_EQ(entriesOf(shared.path), (Names{"DATA.zep", "OTHER.zep", "data.bin"}));
      EXPECT_EQ(readReferenceArchive(readFile(shared.file("DATA.zep"))).restored, shared.input);
      EXPECT_TRUE(stateOf(shared.file("OTHER.zep")) == held);
    } else {
      EXPECT_EQ(result.exitStatus, 130) << result.output;
      EXPECT_TRUE(contains(result.output, "*Break*")) << result.output;
      EXPECT_EQ(entriesOf(shared.path), (Names{"data.bin", "output.zep"}));
      EXPECT_TRUE(stateOf(workName) == held);
    }
  }
}

// --- Few file descriptors ----------------------------------------------------

TEST(FewDescriptors, CompressorStopsAndLeavesNoWorkFile) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens descriptors of its own (a pipe for every
  // check of memory it is unsure of) and fails without them.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  // Standard input, output and error take 0 to 2 and the input 3: a limit of
  // 4 fails at the work file, one of 5 just after it was made.
  TempDir dir;
  const Bytes input = lettersAndAnyByte(30000, 6);
  writeFile(dir.file("data.bin"), input);
  for (const long long limit : {4LL, 5LL}) {
    SCOPED_TRACE(limit);
    ProgramRun run = runIn(dir.path(), "data.bin");
    run.resourceLimits = {{RLIMIT_NOFILE, limit}};
    const ProgramResult result = runProgram(ZEP_UP, run);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "Too many files")) << result.output;
    EXPECT_EQ(dir.entries(), Names{"data.bin"});
    EXPECT_EQ(readFile(dir.file("data.bin")), input);
  }
}

// --- The break key and termination ------------------------------------------

// Long runs: a sparse file with islands of text, big enough that a run
// lasts a good part of a second, yet cheap to make and to read. The
// sanitizers slow the programs down many times, so their build takes a
// smaller file.
// A signal before the program has set up its handlers ends it the system's
// way; nothing is open yet then, so the moments count from the moment the
// program catches the signal: a loaded machine, or the sanitizers, can make
// a start last many milliseconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t LONG_INPUT_SIZE = 24LL << 20;
constexpr std::int64_t SHORT_INPUT_SIZE = LONG_INPUT_SIZE;
constexpr int END_MOMENTS = 16;
#else
constexpr std::int64_t LONG_INPUT_SIZE = 256LL << 20;
constexpr std::int64_t SHORT_INPUT_SIZE = LONG_INPUT_SIZE / 8;
constexpr int END_MOMENTS = 40;
#endif

void writeLongInput(const std::string& path, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  const Bytes island = lettersAndAnyByte(65536, 4);
  for (std::int64_t at = 0; at + 65536 <= size; at += 4LL << 20) {
    ASSERT_EQ(::pwrite(fd, island.data(), island.size(), at), static_cast<ssize_t>(island.size()));
  }
  ::close(fd);
}

struct SignalSweep {
  bool compress = true;
  int signalNumber = SIGINT;
  int moments = 20;
  unsigned seed = 1;
  // Moments as parts of a whole run's time. A sweep around the end (up to
  // and past 1) aims at the last steps: closing, the rename, the prompt.
  double earliest = 0.02;
  double latest = 0.7;
  std::int64_t inputSize = LONG_INPUT_SIZE;
};

// Runs the program twice to see how long a whole run takes, then again and
// again with the signal at random moments within that time. A run the
// signal reaches must end with the signal's status, and leave exactly the
// file it started with: the input, or the archive. zep-down alone may have
// got past the replacement of the archive before it saw the signal; then the
// file holds the whole restored bytes, as after a finished run.
void sweepSignals(const SignalSweep& sweep) {
  TempDir dir;
  TempDir keep;
  const std::string inputName = "long.bin";
  const std::string archiveName = "LONG.zep";
  writeLongInput(dir.file(inputName), sweep.inputSize);
  const std::uint64_t inputSum = fileChecksum(dir.file(inputName));

  ProgramRun compress = runIn(dir.path(), inputName);
  compress.timeoutSeconds = 300;
  const ProgramResult compressed = runProgram(ZEP_UP, compress);
  ASSERT_EQ(compressed.exitStatus, 0) << compressed.output;
  const std::uint64_t archiveSum = fileChecksum(dir.file(archiveName));
  // A restore that finishes replaces the archive's name, not its bytes: a
  // second link outside the directory keeps the archive for the next case.
  ASSERT_EQ(::link(dir.file(archiveName).c_str(), keep.file(archiveName).c_str()), 0);
  const std::string name = sweep.compress ? inputName : archiveName;
  const std::uint64_t sum = sweep.compress ? inputSum : archiveSum;
  ::unlink(dir.file(sweep.compress ? archiveName : inputName).c_str());
  // Puts the directory back to the one file a case starts from; for a
  // restore that is the archive itself, whatever the last case left.
  const auto reset = [&] {
    for (const std::string& entry : dir.entries()) {
      if (entry != name || !sweep.compress) ::unlink(dir.file(entry).c_str());
    }
    if (!sweep.compress) {
      ASSERT_EQ(::link(keep.file(archiveName).c_str(), dir.file(archiveName).c_str()), 0);
    }
  };

  // The quicker of two whole runs: the first may have met a cold cache.
  double fullSeconds = compressed.seconds;
  for (int round = 0; round < 2; ++round) {
    ProgramRun whole = runIn(dir.path(), name);
    whole.timeoutSeconds = 300;
    const ProgramResult result = runProgram(sweep.compress ? ZEP_UP : ZEP_DOWN, whole);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    ASSERT_EQ(fileChecksum(dir.file(sweep.compress ? archiveName : "RESTORED")), sweep.compress ? archiveSum : inputSum);
    fullSeconds = round == 0 ? result.seconds : std::min(fullSeconds, result.seconds);
    reset();
  }

  std::mt19937 random(sweep.seed);
  const double fullMilliseconds = fullSeconds * 1000;
  const double earliest = fullMilliseconds * sweep.earliest;
  std::uniform_real_distribution<double> moment(earliest, std::max(earliest + 5, fullMilliseconds * sweep.latest));
  int stopped = 0;
  int afterReplacement = 0;
  int caughtRuns = 0;
  for (int k = 0; k < sweep.moments; ++k) {
    ProgramRun run = runIn(dir.path(), name);
    run.signalNumber = sweep.signalNumber;
    run.signalAfterMilliseconds = static_cast<int>(moment(random));
    run.signalAfterHandlerSet = true;
    run.timeoutSeconds = 300;
    SCOPED_TRACE("signal after " + std::to_string(run.signalAfterMilliseconds) + " ms of about " +
                 std::to_string(static_cast<int>(fullMilliseconds)));
    const ProgramResult result = runProgram(sweep.compress ? ZEP_UP : ZEP_DOWN, run);
    ASSERT_FALSE(result.killedBySignal) << result.output;
    // A loaded machine may keep the test from looking at a short run in
    // time; then the run goes by without a signal, as one that ends early.
    caughtRuns += result.handlerSeen ? 1 : 0;
    if (result.exitStatus == 0) {
      // The run finished before the signal: then its result must be whole.
      if (sweep.compress) {
        EXPECT_EQ(dir.entries(), (Names{archiveName, inputName}));
        EXPECT_EQ(fileChecksum(dir.file(archiveName)), archiveSum);
      } else {
        EXPECT_EQ(dir.entries(), Names{"RESTORED"});
        EXPECT_EQ(fileChecksum(dir.file("RESTORED")), inputSum);
      }
      reset();
      continue;
    }
    ++stopped;
    EXPECT_EQ(result.exitStatus, 128 + sweep.signalNumber) << result.output;
    if (sweep.signalNumber == SIGINT) {
      EXPECT_TRUE(contains(result.output, "*Break*")) << result.output;
    } else {
      EXPECT_FALSE(contains(result.output, "*Break*")) << result.output;
    }
    EXPECT_EQ(dir.entries(), Names{name});
    if (!fileExists(dir.file(name))) continue;
    const std::uint64_t left = fileChecksum(dir.file(name));
    if (!sweep.compress && left == inputSum) {
      ++afterReplacement;
    } else {
      EXPECT_EQ(left, sum);
    }
    reset();
  }
  std::cout << "[ signals  ] " << sweep.moments << " times signal " << sweep.signalNumber << " within a run of about "
            << static_cast<int>(fullMilliseconds) << " ms: " << stopped << " stopped the run (" << afterReplacement
            << " after the restored bytes had replaced the archive), " << sweep.moments - stopped
            << " came after its end\n";
  // A program that never catches the signal is never sent it: most runs
  // must have been seen to catch it.
  EXPECT_GE(caughtRuns, sweep.moments / 2) << "runs seen to catch the signal";
  // The moments lie well within a whole run's time; most must land.
  if (sweep.latest < 1) {
    EXPECT_GE(stopped, sweep.moments / 2);
  }
}

TEST(Signals, BreakKeyDuringCompression) { sweepSignals({true, SIGINT, 20, 11}); }
TEST(Signals, BreakKeyDuringRestore) { sweepSignals({false, SIGINT, 20, 12}); }
TEST(Signals, TerminationDuringCompression) { sweepSignals({true, SIGTERM, 20, 13}); }
TEST(Signals, TerminationDuringRestore) { sweepSignals({false, SIGTERM, 20, 14}); }
// Around the end of a shorter run, where the archive is complete and about
// to be renamed, or the restored bytes about to take the archive's place.
TEST(Signals, BreakKeyAroundTheEndOfCompression) {
  sweepSignals({true, SIGINT, END_MOMENTS, 15, 0.8, 1.1, SHORT_INPUT_SIZE});
}
TEST(Signals, BreakKeyAroundTheEndOfRestore) {
  sweepSignals({false, SIGINT, END_MOMENTS, 16, 0.8, 1.1, SHORT_INPUT_SIZE});
}

// --- Many at once ------------------------------------------------------------

TEST(ManyAtOnce, EightCompressionsThenEightRestoresInOneDirectory) {
  constexpr int runs = 8;
  TempDir dir;
  std::vector<Bytes> inputs;
  for (int i = 0; i < runs; ++i) {
    inputs.push_back(lettersAndAnyByte(30000 + 21000 * static_cast<std::size_t>(i), 40U + static_cast<unsigned>(i)));
    // A byte value of its own per file, so that no archive passes for another.
    inputs.back().push_back(static_cast<std::uint8_t>(200 + i));
    writeFile(dir.file("part" + std::to_string(i) + ".dat"), inputs.back());
  }
  std::vector<std::future<ProgramResult>> started;
  for (int i = 0; i < runs; ++i) {
    started.push_back(std::async(std::launch::async, [&dir, i] {
      return runProgram(ZEP_UP, runIn(dir.path(), "part" + std::to_string(i) + ".dat"));
    }));
  }
  for (int i = 0; i < runs; ++i) {
    const ProgramResult result = started[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(result.exitStatus, 0) << i << ": " << result.output;
  }
  Names expected;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    const std::string archive = dir.file("PART" + std::to_string(i) + ".zep");
    ASSERT_TRUE(fileExists(archive));
    const ReferenceArchive read = readReferenceArchive(readFile(archive));
    EXPECT_EQ(read.fault, "");
    EXPECT_EQ(read.restored, inputs[static_cast<std::size_t>(i)]);
    ::unlink(dir.file("part" + std::to_string(i) + ".dat").c_str());
    expected.push_back("back" + std::to_string(i) + ".dat");
  }

  started.clear();
  for (int i = 0; i < runs; ++i) {
    started.push_back(std::async(std::launch::async, [&dir, i] {
      ProgramRun run = runIn(dir.path(), "PART" + std::to_string(i) + ".zep");
      run.input = "back" + std::to_string(i) + ".dat\n";
      return runProgram(ZEP_DOWN, run);
    }));
  }
  for (int i = 0; i < runs; ++i) {
    const ProgramResult result = started[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(result.exitStatus, 0) << i << ": " << result.output;
  }
  EXPECT_EQ(dir.entries(), expected);
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(readFile(dir.file("back" + std::to_string(i) + ".dat")), inputs[static_cast<std::size_t>(i)]);
  }
}

}  // namespace
}  // namespace zep::test
