// SPDX-License-Identifier: MIT
// How the three programs put their outputs in place, seen from outside: an
// output takes its input's owner (as root) and group (where the user may
// give it), never the group of a set-group-id directory; a FIFO or device
// given with -f -o is written into, never replaced; an input that changes
// while it is read is kept; and a run killed half-way leaves a file whose
// name says what it was for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <iostream>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep::test {
namespace {

constexpr int USER = UNPRIVILEGED_ID;
constexpr int DIRECTORY_GROUP = UNPRIVILEGED_ID - 1;  // the set-group-id directory's group
constexpr int OTHER_GROUP = UNPRIVILEGED_ID - 2;      // a group of the input's the user is not in

const Bytes TEXT = text(30000, 3);

Bytes archiveOf(const Bytes& input) {
  Bytes archive;
  if (!compressBuffer(input, archive)) throw std::runtime_error("compressBuffer failed");
  return archive;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Ownership {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const Ownership&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ownership& o) {
  return out << o.owner << ":" << o.group << " " << std::oct << o.mode << std::dec;
}

std::optional<Ownership> ownershipOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return Ownership{status.st_uid, status.st_gid, status.st_mode & 07777};
}

void give(const std::string& path, const Ownership& o) {
  if (::chown(path.c_str(), o.owner, o.group) != 0 || ::chmod(path.c_str(), o.mode) != 0) {
    throw std::runtime_error("cannot give " + path + " away");
  }
}

// --- Owner and group -------------------------------------------------------

struct OwnershipCase {
  const char* title;
  const char* program;
  std::vector<std::string> arguments;
  std::string inputName;
  bool inputIsArchive;
  Ownership input;
  bool asUser;        // run as the unprivileged user, else as root
  bool userInInputsGroup;
  bool setGroupDirectory;  // the directory is 2775 of DIRECTORY_GROUP
  std::string outputName;
  Ownership output;
};

TEST(OutputOwnership, OutputsTakeTheirInputsOwnerAndGroupNeverTheDirectorys) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the users' files";
  const Ownership privateText{USER, USER, 0640};
  const Ownership otherGroups{USER, OTHER_GROUP, 0640};
  const Ownership othersFile{USER, USER, 0600};
  const std::vector<OwnershipCase> cases = {
      // A set-group-id directory would give its group a private file.
      {"zep-up, the user in the input's group", ZEP_UP, {"secret.txt"}, "secret.txt", false, privateText, true, true,
       true, "SECRET.zep", privateText},
      {"zep-up, the input's group not the user's", ZEP_UP, {"secret.txt"}, "secret.txt", false, otherGroups, true,
       false, true, "SECRET.zep", {USER, DIRECTORY_GROUP, 0600}},
      {"zep-down, the user in the archive's group", ZEP_DOWN, {"A.ZEP"}, "A.ZEP", true, privateText, true, true, true,
       "A.ZEP", privateText},
      {"zep-down, the archive's group not the user's", ZEP_DOWN, {"A.ZEP"}, "A.ZEP", true, otherGroups, true, false,
       true, "A.ZEP", {USER, DIRECTORY_GROUP, 0600}},
      {"zep, the user in the input's group", ZEP_PROGRAM, {"-k", "secret.txt"}, "secret.txt", false, privateText, true,
       true, true, "secret.txt.zep", privateText},
      {"zep -d, the archive's group not the user's", ZEP_PROGRAM, {"-k", "-d", "s.zep"}, "s.zep", true, otherGroups,
       true, false, true, "s", {USER, DIRECTORY_GROUP, 0600}},
      // The group shut out, the others let in: without the group, the others
      // must not get more than the group had, or the group reads it as others.
      {"zep, the group shut out of the input", ZEP_PROGRAM, {"-k", "g.txt"}, "g.txt", false, {USER, OTHER_GROUP, 0604},
       true, false, true, "g.txt.zep", {USER, DIRECTORY_GROUP, 0600}},
      // Root compressing another user's file hands the output to its owner.
      {"zep as root", ZEP_PROGRAM, {"p.txt"}, "p.txt", false, othersFile, false, false, false, "p.txt.zep", othersFile},
      {"zep -d as root", ZEP_PROGRAM, {"-d", "p.zep"}, "p.zep", true, othersFile, false, false, false, "p", othersFile},
      {"zep-up as root", ZEP_UP, {"p.txt"}, "p.txt", false, othersFile, false, false, false, "P.zep", othersFile},
      {"zep-down as root", ZEP_DOWN, {"P.ZEP"}, "P.ZEP", true, othersFile, false, false, false, "P.ZEP", othersFile},
  };
  for (const OwnershipCase& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    const std::string dir = scratch.file("work");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    if (c.setGroupDirectory) give(dir, {0, DIRECTORY_GROUP, 02775});
    const std::string input = dir + "/" + c.inputName;
    writeFile(input, c.inputIsArchive ? archiveOf(TEXT) : TEXT);
    give(input, c.input);

    ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir;
    run.input = "\n";
    if (c.asUser) {
      run.userId = USER;
      run.groupId = USER;
      run.supplementaryGroups = {DIRECTORY_GROUP};
      if (c.userInInputsGroup) run.supplementaryGroups.push_back(static_cast<int>(c.input.group));
    }
    const ProgramResult result = runProgram(c.program, run);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::optional<Ownership> output = ownershipOf(dir + "/" + c.outputName);
    ASSERT_TRUE(output) << c.outputName << " is missing: " << result.output;
    EXPECT_EQ(*output, c.output);
  }
}

// A directory the user may write and search but not read cannot be synced
// by itself; the input goes only once the file system holding the new name
// has been synced instead.
TEST(OutputOwnership, ASearchOnlyDirectoryStillGetsItsOutputDurably) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
  const std::string dir = scratch.file("drop");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  writeFile(dir + "/f", TEXT);
  give(dir + "/f", {USER, USER, 0600});
  give(dir, {USER, USER, 0333});
  ProgramRun run;
  run.arguments = {dir + "/f"};
  run.userId = USER;
  run.groupId = USER;
  const ProgramResult result = runProgram(ZEP_PROGRAM, run);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_FALSE(fileExists(dir + "/f"));
  EXPECT_EQ(readFile(dir + "/f.zep"), archiveOf(TEXT));
}

// --- FIFOs and devices as named outputs -------------------------------------

std::vector<std::string> entriesOf(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a FIFO to its end on another thread, as a consumer at its other end.
// Opened without waiting and given up after a while, so that a run that
// never writes into the FIFO fails the test instead of hanging it.
std::future<Bytes> drain(const std::string& fifo) {
  return std::async(std::launch::async, [fifo] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        continue;
      }
      // End of the data once a writer has come and gone; before that, no
      // writer yet.
      if (got == 0 && !bytes.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd >= 0) ::close(fd);
    return bytes;
  });
}

TEST(StreamTargets, AFifoOrADeviceIsWrittenIntoNeverReplaced) {
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    bool fifo;  // else a device like /dev/null
  };
  const std::vector<Case> cases = {
      {"-k -f -o a FIFO", {"-k", "-f", "-o", "target", "a.txt"}, true},
      {"-k -f -o a link to a FIFO", {"-k", "-f", "-o", "link", "a.txt"}, true},
      {"-f -o a FIFO, the input to be removed", {"-f", "-o", "target", "a.txt"}, true},
      {"-k -f -o a device", {"-k", "-f", "-o", "target", "a.txt"}, false},
      {"-f -o a device, the input to be removed", {"-f", "-o", "target", "a.txt"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    writeFile(dir.file("a.txt"), TEXT);
    const std::string target = dir.file("target");
    const bool throughLink = c.arguments[3] == "link";
    if (throughLink) {
      ASSERT_EQ(::symlink("target", dir.file("link").c_str()), 0);
    }
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else if (::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
      std::cout << "[ skipped  ] " << c.title << ": no device node can be made here\n";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    std::future<Bytes> consumer;
    if (c.fifo) consumer = drain(target);
    ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir.path();
    const ProgramResult result = runProgram(ZEP_PROGRAM, run);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    if (c.fifo) {
      EXPECT_EQ(consumer.get(), archiveOf(TEXT));
    }
    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the node itself stays";
    EXPECT_EQ(after.st_mode, before.st_mode);
    // What went into a stream cannot be restored from it: the input stays,
    // and a link to the stream stays a link.
    EXPECT_EQ(entriesOf(dir.path()), throughLink ? (std::vector<std::string>{"a.txt", "link", "target"})
                                                 : (std::vector<std::string>{"a.txt", "target"}));
    if (throughLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    }
    EXPECT_EQ(readFile(dir.file("a.txt")), TEXT);
  }
}

// A stream that is not the user's own (another user's FIFO waiting with a
// reader) is never opened, nor one at a name the user did not give with -o:
// the data would go to whoever reads it.
TEST(StreamTargets, WithoutForceOrAsADirectoryOrAnothersNothingIsTouched) {
  TempDir dir;
  writeFile(dir.file("a.txt"), TEXT);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.file("a.txt.zep").c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mkfifo(dir.file("theirs").c_str(), 0666), 0);
    ASSERT_EQ(::chown(dir.file("theirs").c_str(), USER, USER), 0);
  }
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    const char* message;
  };
  std::vector<Case> cases = {{{"-k", "-o", "fifo", "a.txt"}, 2, "already exists; not overwritten"},
                             {{"-f", "-o", "sub", "a.txt"}, 1, "is not a regular file -- not replaced"},
                             {{"-k", "-f", "a.txt"}, 1, "is not a regular file -- not replaced"}};
  if (root) cases.push_back({{"-k", "-f", "-o", "theirs", "a.txt"}, 1, "is not a regular file -- not replaced"});
  for (const Case& c : cases) {
    ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir.path();
    run.timeoutSeconds = 10;
    const ProgramResult result = runProgram(ZEP_PROGRAM, run);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    EXPECT_TRUE(contains(result.output, c.message)) << result.output;
  }
  std::vector<std::string> expected = {"a.txt", "a.txt.zep", "fifo", "sub"};
  if (root) expected.push_back("theirs");
  EXPECT_EQ(entriesOf(dir.path()), expected);
  EXPECT_TRUE(entriesOf(dir.file("sub")).empty());
  EXPECT_EQ(readFile(dir.file("a.txt")), TEXT);
}

// --- An input that changes while it is compressed ---------------------------

// The first temporary output beside the input, once it exists.
std::optional<std::string> temporaryIn(const std::string& dir) {
  for (const std::string& name : entriesOf(dir)) {
    if (name.starts_with(".")) return name;
  }
  return std::nullopt;
}

// zep looks at the input a last time once the archive has its name. A
// change made while the temporary archive is still there comes before that
// look and must be seen; one that comes after it (a loaded machine can let
// the whole run go by between two looks of the test) proves nothing, and
// that run is made again. Whether a cut lands before or after the bytes
// were read, what stays beside the kept input is only ever an archive of
// what was read.
TEST(ChangingInput, AnInputWrittenToWhileCompressedIsKept) {
  struct Case {
    const char* title;
    bool append;  // else cut short
  };
  constexpr int MOST_ATTEMPTS = 10;
  const Bytes big = text(48 << 20, 7);
  for (const Case& c : std::vector<Case>{{"appended to", true}, {"cut short", false}}) {
    SCOPED_TRACE(c.title);
    bool landed = false;
    for (int attempt = 1; attempt <= MOST_ATTEMPTS && !landed; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      TempDir dir;
      writeFile(dir.file("log"), big);
      ProgramRun run;
      run.arguments = {"log"};
      run.directory = dir.path();
      run.whileRunning = [&] {
        if (!temporaryIn(dir.path())) return false;
        bool changed = false;
        if (c.append) {
          const int fd = ::open(dir.file("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
          changed = fd >= 0 && ::write(fd, "one more line\n", 14) == 14;
          if (fd >= 0) ::close(fd);
        } else {
          changed = ::truncate(dir.file("log").c_str(), static_cast<off_t>(big.size() / 2)) == 0;
        }
        landed = changed && temporaryIn(dir.path()).has_value();
        return changed;
      };
      const ProgramResult result = runProgram(ZEP_PROGRAM, run);
      if (!landed) continue;
      EXPECT_EQ(result.exitStatus, 1) << result.output;
      EXPECT_TRUE(contains(result.output, "log: changed while compressing -- input kept")) << result.output;
      ASSERT_TRUE(fileExists(dir.file("log")));
      EXPECT_EQ(readFile(dir.file("log")).size(), c.append ? big.size() + 14 : big.size() / 2);
      // The archive of what was read stays beside it: the file as it was
      // before the change, or after it when the change came before the
      // reading began; a file cut while it was read leaves none.
      const std::vector<std::string> entries = entriesOf(dir.path());
      if (c.append || entries.size() > 1) {
        ASSERT_EQ(entries, (std::vector<std::string>{"log", "log.zep"}));
        Bytes restored;
        EXPECT_TRUE(restoreBuffer(readFile(dir.file("log.zep")), restored).ok());
        const Bytes changed = readFile(dir.file("log"));
        EXPECT_TRUE(restored == big || restored == changed)
            << "the archive holds " << restored.size() << " bytes, not the file before or after the change";
      } else {
        EXPECT_EQ(entries, std::vector<std::string>{"log"});
      }
    }
    EXPECT_TRUE(landed) << "no change landed before zep's last look in " << MOST_ATTEMPTS << " runs";
  }
}

// --- An archive's name taken over while it is restored ----------------------

TEST(ArchiveSwap, AFileMovedOntoTheArchivesNameStays) {
  TempDir dir;
  writeFile(dir.file("A.ZEP"), oneBitCodeArchive(100000000));
  const Bytes other = archiveOf(TEXT);
  writeFile(dir.file("new.zep"), other);
  std::optional<std::string> restore;
  ProgramRun run;
  run.arguments = {"A.ZEP"};
  run.directory = dir.path();
  run.input = "\n";
  run.whileRunning = [&] {
    restore = temporaryIn(dir.path());
    return restore && ::rename(dir.file("new.zep").c_str(), dir.file("A.ZEP").c_str()) == 0;
  };
  const ProgramResult result = runProgram(ZEP_DOWN, run);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  ASSERT_TRUE(restore);
  EXPECT_TRUE(contains(result.output, "A.ZEP now names another file: restored as " + *restore)) << result.output;
  EXPECT_EQ(readFile(dir.file("A.ZEP")), other);
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{*restore, "A.ZEP"}));
  EXPECT_EQ(std::filesystem::file_size(dir.file(*restore)), 100000000U);
}

// --- What a killed run leaves ------------------------------------------------

TEST(KilledRun, TheLeftoverSaysWhatItWasFor) {
  const Bytes big = text(48 << 20, 8);
  TempDir dir;
  writeFile(dir.file("big"), big);
  ProgramRun run;
  run.arguments = {"big"};
  run.directory = dir.path();
  run.signalNumber = SIGKILL;
  run.signalWhen = [&] { return temporaryIn(dir.path()).has_value(); };
  const ProgramResult result = runProgram(ZEP_PROGRAM, run);
  EXPECT_TRUE(result.killedBySignal);
  const std::optional<std::string> left = temporaryIn(dir.path());
  ASSERT_TRUE(left);
  EXPECT_TRUE(std::regex_match(*left, std::regex(R"(\.big\.zep\.[A-Za-z0-9]{6})"))) << *left;
}

}  // namespace
}  // namespace zep::test
