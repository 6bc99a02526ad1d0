// Both programs against faults of the machine, each made for real: a disk
// that fills up (a file size limit), files and directories the user may not
// touch (run as an unprivileged user, since root ignores permissions), the
// break key and a termination signal at random moments of long runs, and
// many runs at once in one directory. Whatever happens, the user's file and
// archive stay as they were, and no work file or temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference_archive_reader.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

using Names = std::vector<std::string>;

// Text with a wide spread of byte values, so that the archive has a real
// tree and codes of many lengths.
Bytes sampleBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Mostly letters, now and then any byte value.
    const unsigned draw = random() % 64;
    bytes[i] = static_cast<std::uint8_t>(draw < 60 ? 'a' + draw % 26 : random() % 256);
  }
  return bytes;
}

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
  TempDir dir;
  const Bytes input = sampleBytes(60000, 1);
  const Bytes archive = makeArchive(dir.path(), "data.bin", input);
  ::unlink(dir.file("DATA.zep").c_str());
  writeFile(dir.file("data.bin"), input);
  // Limits inside the header, the tree records, the first output block, at
  // and past a block's end, and deep in the codes.
  for (const long long limit : {0LL, 3LL, 8LL, 200LL, 4999LL, 5000LL, 5001LL, 12345LL,
                                static_cast<long long>(archive.size()) - 1}) {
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
  fits.fileSizeLimit = static_cast<long long>(archive.size());
  const ProgramResult result = runProgram(ZEP_UP, fits);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(readFile(dir.file("DATA.zep")), archive);
}

TEST(DiskFull, DecompressorStopsAndLeavesTheArchive) {
  TempDir dir;
  const Bytes input = sampleBytes(60000, 2);
  const Bytes archive = makeArchive(dir.path(), "data.bin", input);
  for (const long long limit : {0LL, 1LL, 4999LL, 5000LL, 5001LL, 30000LL, 59999LL}) {
    SCOPED_TRACE(limit);
    ProgramRun run = runIn(dir.path(), "DATA.zep");
    run.fileSizeLimit = limit;
    const ProgramResult result = runProgram(ZEP_DOWN, run);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_FALSE(result.killedBySignal);
    EXPECT_TRUE(contains(result.output, "Disk full")) << result.output;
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

// --- No access ---------------------------------------------------------------

struct AccessCase {
  std::string title;
  bool compress = true;        // zep-up, else zep-down
  mode_t directoryMode = 0;    // of the work directory, owned by root
  mode_t fileMode = 0;         // of the input or archive, owned by root
  bool leftoverWorkFile = false;  // a read-only output.zep from an earlier run
  bool succeeds = false;
};

TEST(NoAccess, RefusedFilesAndDirectoriesLoseNothing) {
  const std::vector<AccessCase> cases = {
      // Controls: with the rights it needs, the unprivileged user succeeds.
      {"zep-up with all rights", true, 0777, 0644, false, true},
      {"zep-down with all rights", false, 0777, 0644, false, true},
      {"zep-up: read-only directory, no work file", true, 0555, 0644, false, false},
      {"zep-up: a read-only output.zep from earlier", true, 0777, 0644, true, false},
      {"zep-up: an input that cannot be read", true, 0777, 0000, false, false},
      {"zep-down: archive in a read-only directory", false, 0555, 0644, false, false},
      {"zep-down: an archive that cannot be read", false, 0777, 0000, false, false},
  };
  const Bytes input = sampleBytes(25000, 3);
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
    EXPECT_TRUE(contains(result.output, "Permission denied")) << result.output;
    EXPECT_EQ(entriesOf(work), before);
    EXPECT_EQ(readFile(work + "/" + name), content);
    if (test.leftoverWorkFile) {
      EXPECT_EQ(readFile(work + "/output.zep"), earlier);
    }
  }
}

// --- The break key and termination ------------------------------------------

// Long runs: a sparse file with islands of text, big enough that each run
// lasts a few seconds, yet cheap to make and to read. The sanitizers slow
// the programs down many times, so their build takes a smaller file.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t LONG_INPUT_SIZE = 6LL << 20;
#else
constexpr std::int64_t LONG_INPUT_SIZE = 128LL << 20;
#endif

void writeLongInput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, LONG_INPUT_SIZE), 0);
  const Bytes island = sampleBytes(65536, 4);
  for (std::int64_t at = 0; at + 65536 <= LONG_INPUT_SIZE; at += 4LL << 20) {
    ASSERT_EQ(::pwrite(fd, island.data(), island.size(), at), static_cast<ssize_t>(island.size()));
  }
  ::close(fd);
}

struct SignalSweep {
  bool compress = true;
  int signalNumber = SIGINT;
  int moments = 20;
  unsigned seed = 1;
};

// Runs the program once to see how long a whole run takes, then again and
// again with the signal at random moments within that time. Every run the
// signal reaches must end with the signal's status and leave exactly the
// file it started with.
void sweepSignals(const SignalSweep& sweep) {
  TempDir dir;
  TempDir keep;
  const std::string inputName = "long.bin";
  writeLongInput(dir.file(inputName));
  const std::uint64_t inputSum = fileChecksum(dir.file(inputName));

  ProgramRun whole = runIn(dir.path(), inputName);
  whole.timeoutSeconds = 300;
  const ProgramResult compressed = runProgram(ZEP_UP, whole);
  ASSERT_EQ(compressed.exitStatus, 0) << compressed.output;
  const std::string archiveName = "LONG.zep";
  const std::uint64_t archiveSum = fileChecksum(dir.file(archiveName));
  double fullSeconds = compressed.seconds;
  std::string name = inputName;
  std::uint64_t sum = inputSum;
  if (sweep.compress) {
    ::unlink(dir.file(archiveName).c_str());
  } else {
    ::unlink(dir.file(inputName).c_str());
    // A restore that finishes replaces the archive's name, not its bytes: a
    // second link outside the directory keeps the archive for the next case.
    ASSERT_EQ(::link(dir.file(archiveName).c_str(), keep.file(archiveName).c_str()), 0);
    ProgramRun restore = runIn(dir.path(), archiveName);
    restore.timeoutSeconds = 300;
    const ProgramResult restored = runProgram(ZEP_DOWN, restore);
    ASSERT_EQ(restored.exitStatus, 0) << restored.output;
    ASSERT_EQ(fileChecksum(dir.file("RESTORED")), inputSum);
    ::unlink(dir.file("RESTORED").c_str());
    ASSERT_EQ(::link(keep.file(archiveName).c_str(), dir.file(archiveName).c_str()), 0);
    fullSeconds = restored.seconds;
    name = archiveName;
    sum = archiveSum;
  }
  const std::string expectedStatusText = sweep.signalNumber == SIGINT ? "*Break*" : "";
  std::mt19937 random(sweep.seed);
  const int fullMilliseconds = static_cast<int>(fullSeconds * 1000);
  std::uniform_int_distribution<int> moment(std::max(20, fullMilliseconds / 50), std::max(40, fullMilliseconds * 4 / 5));
  int stopped = 0;
  for (int k = 0; k < sweep.moments; ++k) {
    ProgramRun run = runIn(dir.path(), name);
    run.signalNumber = sweep.signalNumber;
    run.signalAfterMilliseconds = moment(random);
    run.timeoutSeconds = 300;
    SCOPED_TRACE("signal after " + std::to_string(run.signalAfterMilliseconds) + " ms of about " +
                 std::to_string(fullMilliseconds));
    const ProgramResult result = runProgram(sweep.compress ? ZEP_UP : ZEP_DOWN, run);
    ASSERT_FALSE(result.killedBySignal) << result.output;
    if (result.exitStatus == 0) {
      // The run was quicker than the first one and finished before the
      // signal: then its result must be whole.
      if (sweep.compress) {
        EXPECT_EQ(dir.entries(), (Names{archiveName, inputName}));
        EXPECT_EQ(fileChecksum(dir.file(archiveName)), archiveSum);
        ::unlink(dir.file(archiveName).c_str());
      } else {
        EXPECT_EQ(dir.entries(), Names{"RESTORED"});
        EXPECT_EQ(fileChecksum(dir.file("RESTORED")), inputSum);
        ::unlink(dir.file("RESTORED").c_str());
        ASSERT_EQ(::link(keep.file(archiveName).c_str(), dir.file(archiveName).c_str()), 0);
      }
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
    EXPECT_EQ(fileChecksum(dir.file(name)), sum);
  }
  std::cout << "[ signals  ] " << sweep.moments << " signals " << sweep.signalNumber << " over a run of about "
            << fullMilliseconds << " ms: " << stopped << " stopped the run, " << sweep.moments - stopped
            << " came after its end\n";
  // The moments lie within the first run's time; nearly all must land.
  EXPECT_GE(stopped, sweep.moments * 3 / 4);
}

TEST(Signals, BreakKeyDuringCompression) { sweepSignals({true, SIGINT, 20, 11}); }
TEST(Signals, BreakKeyDuringRestore) { sweepSignals({false, SIGINT, 20, 12}); }
TEST(Signals, TerminationDuringCompression) { sweepSignals({true, SIGTERM, 10, 13}); }
TEST(Signals, TerminationDuringRestore) { sweepSignals({false, SIGTERM, 10, 14}); }

// --- Many at once ------------------------------------------------------------

TEST(ManyAtOnce, EightCompressionsThenEightRestoresInOneDirectory) {
  constexpr int runs = 8;
  TempDir dir;
  std::vector<Bytes> inputs;
  for (int i = 0; i < runs; ++i) {
    inputs.push_back(sampleBytes(30000 + 21000 * static_cast<std::size_t>(i), 40U + static_cast<unsigned>(i)));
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
