// SPDX-License-Identifier: MIT
// The work file's guard: an archive left incomplete by an early stop is
// removed, only an empty leftover of the user's own is taken away (and
// replaced by a new file), anything else at the name is refused untouched,
// the input is never taken as the work file, the archive takes the input's
// permission bits, and two holders take turns under the lock, the waiting
// one saying so and giving way to the break key.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compressor/work_file.h"
#include "shared/signals/stop_signals.h"
#include "shared/stop/run_stop.h"
#include "tests/support/screen_text.h"
#include "tests/support/stop_message.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

ino_t inodeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_ino;
}

void writeText(File& file, const std::string& text) { ASSERT_TRUE(file.writeAll(text.data(), text.size()).ok()); }

// Where a work file's screen lines go; the tests look at its rows.
struct QuietConsole {
  Console console{TerminalSettings{}};
};

struct EarlyStop {
  std::string name;
  std::function<void()> stop;
};

TEST(CompressorWorkFile, EarlyStopRemovesTheIncompleteArchive) {
  installStopHandlers(BrokenPipe::FAILS_WRITE);
  const std::vector<EarlyStop> stops = {
      {"failure", [] { stopWithError("Disk full"); }},
      {"break key", [] {
         std::raise(SIGINT);
         checkStopSignal();
       }},
      {"termination", [] {
         std::raise(SIGTERM);
         checkStopSignal();
       }},
  };
  for (const EarlyStop& early : stops) {
    SCOPED_TRACE(early.name);
    TempDir dir;
    writeFile(dir.file("input.txt"), std::string("the input"));
    File input = test::openForReading(dir.file("input.txt"));
    QuietConsole screen;
    const std::optional<SeenStop> stop = stopOf([&] {
      WorkFile work(input, screen.console, dir.file("output.zep"));
      writeText(work.file(), "half an archive");
      ASSERT_TRUE(fileExists(dir.file("output.zep")));
      early.stop();
    });
    clearStopSignal();
    EXPECT_TRUE(stop);
    EXPECT_FALSE(fileExists(dir.file("output.zep")));
    EXPECT_EQ(readFile(dir.file("input.txt")), Bytes({'t', 'h', 'e', ' ', 'i', 'n', 'p', 'u', 't'}));
  }
}

TEST(CompressorWorkFile, CommittedArchiveStaysAfterALaterStop) {
  TempDir dir;
  writeFile(dir.file("input.txt"), std::string("x"));
  File input = test::openForReading(dir.file("input.txt"));
  QuietConsole screen;
  // Only what the stop leaves counts here.
  (void)stopOf([&] {
    WorkFile work(input, screen.console, dir.file("output.zep"));
    writeText(work.file(), "complete");
    ASSERT_TRUE(work.file().close().ok());
    work.commit();
    stopWithError("Disk full");
  });
  EXPECT_EQ(readFile(dir.file("output.zep")), Bytes({'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'}));
}

// What a file system entry is, as far as the guard may ever change it.
struct EntryState {
  mode_t type = 0;
  uid_t owner = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  std::string content;  // of a regular file, or where a link points
};

EntryState stateOf(const std::string& path) {
  struct stat status {};
  EntryState state;
  if (::lstat(path.c_str(), &status) != 0) return state;
  state.type = status.st_mode & S_IFMT;
  state.owner = status.st_uid;
  state.links = status.st_nlink;
  state.inode = status.st_ino;
  if (S_ISREG(status.st_mode)) {
    const Bytes bytes = readFile(path);
    state.content.assign(bytes.begin(), bytes.end());
  } else if (S_ISLNK(status.st_mode)) {
    char target[256] = {};
    state.content.assign(target, static_cast<std::size_t>(std::max<ssize_t>(0, ::readlink(path.c_str(), target, sizeof target))));
  }
  return state;
}

bool operator==(const EntryState& a, const EntryState& b) {
  return a.type == b.type && a.owner == b.owner && a.links == b.links && a.inode == b.inode && a.content == b.content;
}

struct Leftover {
  std::string name;
  // Puts something at `path` in `dir`.
  std::function<void(const TempDir& dir, const std::string& path)> plant;
};

TEST(CompressorWorkFile, AnythingButAnEmptyLeftoverOfOurOwnIsRefusedUntouched) {
  const std::vector<Leftover> refused = {
      {"an archive whose rename was refused", [](const TempDir&, const std::string& path) {
         writeFile(path, std::string("the only copy"));
       }},
      {"an empty file with a second name", [](const TempDir& dir, const std::string& path) {
         writeFile(path, Bytes{});
         ASSERT_EQ(::link(path.c_str(), dir.file("second").c_str()), 0);
       }},
      {"an empty file of another user's", [](const TempDir&, const std::string& path) {
         writeFile(path, Bytes{});
         ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
         ASSERT_EQ(::chown(path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID), 0);
       }},
      {"a link to a name not yet taken", [](const TempDir& dir, const std::string& path) {
         ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(::symlink(dir.file("elsewhere/made.zep").c_str(), path.c_str()), 0);
       }},
      {"a link to an empty file", [](const TempDir& dir, const std::string& path) {
         writeFile(dir.file("target"), Bytes{});
         ASSERT_EQ(::symlink("target", path.c_str()), 0);
       }},
      {"a link to /dev/null", [](const TempDir&, const std::string& path) {
         ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
       }},
      {"a FIFO", [](const TempDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a directory", [](const TempDir&, const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); }},
  };
  for (const Leftover& leftover : refused) {
    SCOPED_TRACE(leftover.name);
    TempDir dir;
    writeFile(dir.file("input.txt"), std::string("x"));
    File input = test::openForReading(dir.file("input.txt"));
    const std::string path = dir.file("output.zep");
    leftover.plant(dir, path);
    if (::testing::Test::HasFatalFailure()) return;
    const EntryState before = stateOf(path);
    const std::vector<std::string> entries = dir.entries();
    QuietConsole screen;
    EXPECT_EQ(stopMessageOf([&] {
                WorkFile work(input, screen.console, path);
                work.commit();
              }),
              takenWorkFileMessage(path))
        << "the work file was taken over";
    EXPECT_TRUE(stateOf(path) == before);
    EXPECT_EQ(dir.entries(), entries);
    if (fileExists(dir.file("elsewhere"))) {
      EXPECT_FALSE(fileExists(dir.file("elsewhere/made.zep")));
    }
  }
}

TEST(CompressorWorkFile, EmptyLeftoverOfOurOwnMakesWayForAFreshFile) {
  TempDir dir;
  writeFile(dir.file("input.txt"), std::string("x"));
  File input = test::openForReading(dir.file("input.txt"));
  const std::string path = dir.file("output.zep");
  writeFile(path, Bytes{});
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // Whoever could open the leftover while it was open to all must not see
  // what goes into the work file.
  const int earlierHolder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(earlierHolder, 0);
  const ino_t leftover = inodeOf(path);
  QuietConsole screen;
  {
    WorkFile work(input, screen.console, path);
    writeText(work.file(), "archive");
    EXPECT_NE(inodeOf(path), leftover);
    work.commit();
  }
  struct stat held {};
  ASSERT_EQ(::fstat(earlierHolder, &held), 0);
  EXPECT_EQ(held.st_size, 0);
  EXPECT_EQ(held.st_nlink, 0U);
  ::close(earlierHolder);
  EXPECT_EQ(readFile(path), Bytes({'a', 'r', 'c', 'h', 'i', 'v', 'e'}));
}

// Private while the archive is written (nobody else may read or change a
// half-written archive), the input's permission bits once it is complete.
TEST(CompressorWorkFile, PrivateUntilCompleteThenTheInputsPermissionBits) {
  struct Case {
    mode_t input;
    mode_t archive;
  };
  // Set-user-id, set-group-id and sticky stay with the input.
  for (const Case c : std::vector<Case>{
           {0600, 0600}, {0640, 0640}, {0644, 0644}, {0400, 0400}, {0666, 0666}, {0755, 0755}, {04755, 0755},
           {02750, 0750}, {01777, 0777}}) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    writeFile(dir.file("input.txt"), std::string("x"));
    ASSERT_EQ(::chmod(dir.file("input.txt").c_str(), c.input), 0);
    File input = test::openForReading(dir.file("input.txt"));
    QuietConsole screen;
    WorkFile work(input, screen.console, dir.file("output.zep"));
    struct stat status {};
    ASSERT_EQ(::fstat(work.file().fd(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U) << "while it is written";
    // Still writable through the run's own descriptor, whatever the bits.
    writeText(work.file(), "archive");
    work.complete();
    ASSERT_EQ(::lstat(dir.file("output.zep").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.archive) << "once complete";
    work.commit();
  }
}

TEST(CompressorWorkFile, InputThatIsTheWorkFileIsRefusedUntouched) {
  struct Case {
    std::string name;
    std::string inputName;  // output.zep itself, or a second name for it
  };
  for (const Case& c : std::vector<Case>{{"same name", "output.zep"}, {"hard link", "other.bin"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("output.zep"), std::string("precious"));
    if (c.inputName != "output.zep") {
      ASSERT_EQ(::link(dir.file("output.zep").c_str(), dir.file(c.inputName).c_str()), 0);
    }
    const ino_t before = inodeOf(dir.file("output.zep"));
    File input = test::openForReading(dir.file(c.inputName));
    QuietConsole screen;
    for (bool locked : {false, true}) {
      const std::optional<std::string> refusal = stopMessageOf([&] {
        if (locked) {
          WorkFile work(input, screen.console, dir.file("output.zep"));
        } else {
          refuseInputAsWorkFile(input, dir.file("output.zep"));
        }
      });
      ASSERT_TRUE(refusal) << (locked ? "the input was taken as the work file" : "the input was not refused");
      EXPECT_NE(refusal->find("output.zep"), std::string::npos) << *refusal;
      EXPECT_EQ(inodeOf(dir.file("output.zep")), before);
      EXPECT_EQ(readFile(dir.file("output.zep")), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    }
  }
}

TEST(CompressorWorkFile, SecondHolderWaitsAndGetsAFreshFile) {
  TempDir dir;
  writeFile(dir.file("a.txt"), std::string("a"));
  writeFile(dir.file("b.txt"), std::string("b"));
  File inputA = test::openForReading(dir.file("a.txt"));
  File inputB = test::openForReading(dir.file("b.txt"));
  const std::string workPath = dir.file("output.zep");

  std::atomic<bool> firstHolds{false};
  std::atomic<bool> firstDone{false};
  std::thread first([&] {
    QuietConsole screen;
    WorkFile work(inputA, screen.console, workPath);
    firstHolds = true;
    writeText(work.file(), "archive of a");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(work.file().close().ok());
    work.commit();
    ASSERT_EQ(std::rename(workPath.c_str(), dir.file("A.zep").c_str()), 0);
    firstDone = true;
    work.release();
  });
  while (!firstHolds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QuietConsole screen;
  screen.console.writeText("Analyzing Input File...", false);
  const std::optional<std::string> stop = stopMessageOf([&] {
    WorkFile second(inputB, screen.console, workPath);
    // The lock was only had after the first holder let go, and what it names
    // is a new, empty file, not the first holder's archive.
    EXPECT_TRUE(firstDone);
    std::int64_t length = -1;
    EXPECT_TRUE(second.file().length(length).ok());
    EXPECT_EQ(length, 0);
    EXPECT_NE(inodeOf(workPath), inodeOf(dir.file("A.zep")));
    second.commit();
  });
  EXPECT_FALSE(stop) << "the second holder stopped: " << stop.value_or("");
  first.join();
  EXPECT_EQ(readFile(dir.file("A.zep")).size(), 12U);
  // The wait was told on a row of its own.
  EXPECT_EQ(rowText(screen.console.screen, 1), "Analyzing Input File...");
  EXPECT_EQ(rowText(screen.console.screen, 2), WORK_FILE_WAIT_TEXT);
}

TEST(CompressorWorkFile, BreakKeyEndsTheWaitForAHeldFile) {
  installStopHandlers(BrokenPipe::FAILS_WRITE);
  TempDir dir;
  writeFile(dir.file("input.txt"), std::string("x"));
  File input = test::openForReading(dir.file("input.txt"));
  const std::string workPath = dir.file("output.zep");
  // Another run's archive in the making, held under its lock.
  writeFile(workPath, std::string("another run's archive"));
  const int holder = ::open(workPath.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const EntryState before = stateOf(workPath);

  std::thread breakKey([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGINT);
  });
  QuietConsole screen;
  const std::optional<SeenStop> stop = stopOf([&] {
    WorkFile work(input, screen.console, workPath);
    work.commit();
  });
  breakKey.join();
  clearStopSignal();
  ::close(holder);
  EXPECT_TRUE(stop);
  EXPECT_EQ(stop.value_or(SeenStop{}).kind, StopKind::Break);
  EXPECT_TRUE(stateOf(workPath) == before);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"input.txt", "output.zep"}));
  EXPECT_EQ(rowText(screen.console.screen, 2), WORK_FILE_WAIT_TEXT);
}

}  // namespace
}  // namespace zep::test
