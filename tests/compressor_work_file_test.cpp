// The work file's guard: an archive left incomplete by an early stop is
// removed, a leftover is replaced by a fresh file, the input is never taken
// as the work file, and two holders take turns under the lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compressor/work_file.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"
#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// Each test hands an open input and the path output.zep in its own scratch directory to the guard,
// then reads the outcome from the directory rather than from the object. Inode numbers tell
// whether a path still names the same file; 0 stands for a path that stat cannot examine. Stops
// travel as RunStop exceptions, so a WorkFile is destroyed during unwinding, before the checks
// run. A written archive is closed before it is committed, and the two-holder test also renames it
// before the lock is released.
ino_t inodeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_ino;
}

void writeText(File& file, const std::string& text) { file.writeAll(text.data(), text.size()); }

struct EarlyStop {
  std::string name;
  std::function<void()> stop;
};

TEST(CompressorWorkFile, EarlyStopRemovesTheIncompleteArchive) {
  // Without the handlers, the default action of SIGINT and SIGTERM would end the test process at
  // the first raise.
  installBreakHandlers();
  const std::vector<EarlyStop> stops = {
      {"failure", [] { stopWithError("Disk full"); }},
      {"break key", [] {
         // raise returns only after the handler has run, so the checkBreak that follows finds the
         // break already pending.
         std::raise(SIGINT);
         checkBreak();
       }},
      {"termination", [] {
         std::raise(SIGTERM);
         checkBreak();
       }},
  };
  for (const EarlyStop& early : stops) {
    SCOPED_TRACE(early.name);
    TempDir dir;
    writeFile(dir.file("input.txt"), std::string("the input"));
    File input = File::openForReading(dir.file("input.txt"));
    bool stopped = false;
    try {
      // Declared inside the try so that its destructor runs before the checks; nothing commits it,
      // so the file has to go.
      WorkFile work(input, dir.file("output.zep"));
      writeText(work.file(), "half an archive");
      // If the file had never existed, its absence at the end would prove nothing.
      ASSERT_TRUE(fileExists(dir.file("output.zep")));
      early.stop();
    } catch (const RunStop&) {
      stopped = true;
    }
    // The pending break outlives the WorkFile and would otherwise stop the next case.
    clearBreak();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(fileExists(dir.file("output.zep")));
    EXPECT_EQ(readFile(dir.file("input.txt")), Bytes({'t', 'h', 'e', ' ', 'i', 'n', 'p', 'u', 't'}));
  }
}

TEST(CompressorWorkFile, CommittedArchiveStaysAfterALaterStop) {
  TempDir dir;
  writeFile(dir.file("input.txt"), std::string("x"));
  File input = File::openForReading(dir.file("input.txt"));
  try {
    WorkFile work(input, dir.file("output.zep"));
    writeText(work.file(), "complete");
    work.file().close();
    work.commit();
    // Thrown with the WorkFile still in scope: its destructor runs here too, and only the commit
    // keeps the eight bytes.
    stopWithError("Disk full");
  } catch (const RunStop&) {
  }
  EXPECT_EQ(readFile(dir.file("output.zep")), Bytes({'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'}));
}

TEST(CompressorWorkFile, LeftoverIsReplacedAndAnEmptyOneReused) {
  TempDir dir;
  writeFile(dir.file("input.txt"), std::string("x"));
  File input = File::openForReading(dir.file("input.txt"));

  // With content: deleted and made anew, so a second name for the leftover
  // keeps what it held.
  writeFile(dir.file("output.zep"), std::string("stale archive"));
  // Both names share one inode, so emptying the leftover in place would empty kept.bin as well,
  // while deleting it only drops a name.
  ASSERT_EQ(::link(dir.file("output.zep").c_str(), dir.file("kept.bin").c_str()), 0);
  {
    WorkFile work(input, dir.file("output.zep"));
    EXPECT_EQ(work.file().length(), 0);
    // kept.bin holds the old inode in use, so its number cannot be given to the new file.
    EXPECT_NE(inodeOf(dir.file("output.zep")), inodeOf(dir.file("kept.bin")));
    work.commit();
  }
  EXPECT_EQ(readFile(dir.file("kept.bin")).size(), 13U);

  // Empty: the same file is used.
  ASSERT_EQ(::unlink(dir.file("output.zep").c_str()), 0);
  writeFile(dir.file("output.zep"), Bytes{});
  const ino_t before = inodeOf(dir.file("output.zep"));
  {
    WorkFile work(input, dir.file("output.zep"));
    EXPECT_EQ(inodeOf(dir.file("output.zep")), before);
    work.commit();
  }
}

// Comparing path strings would catch only the first case; in the second the names differ and just
// the inode is shared.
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
    File input = File::openForReading(dir.file(c.inputName));
    for (bool locked : {false, true}) {
      try {
        if (locked) {
          WorkFile work(input, dir.file("output.zep"));
          FAIL() << "the input was taken as the work file";
        } else {
          refuseInputAsWorkFile(input, dir.file("output.zep"));
          FAIL() << "the input was not refused";
        }
      } catch (const RunStop& stop) {
        EXPECT_NE(stop.message.find("output.zep"), std::string::npos) << stop.message;
      }
      EXPECT_EQ(inodeOf(dir.file("output.zep")), before);
      EXPECT_EQ(readFile(dir.file("output.zep")), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    }
  }
}

TEST(CompressorWorkFile, SecondHolderWaitsAndGetsAFreshFile) {
  TempDir dir;
  writeFile(dir.file("a.txt"), std::string("a"));
  writeFile(dir.file("b.txt"), std::string("b"));
  File inputA = File::openForReading(dir.file("a.txt"));
  File inputB = File::openForReading(dir.file("b.txt"));
  const std::string workPath = dir.file("output.zep");

  std::atomic<bool> firstHolds{false};
  std::atomic<bool> firstDone{false};
  std::thread first([&] {
    WorkFile work(inputA, workPath);
    firstHolds = true;
    writeText(work.file(), "archive of a");
    // Keeps the lock long enough for the other thread to reach its constructor and wait there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    work.file().close();
    work.commit();
    ASSERT_EQ(std::rename(workPath.c_str(), dir.file("A.zep").c_str()), 0);
    // Set before the release, so whoever gets the lock next must see it true; set later, it could
    // still read false.
    firstDone = true;
    work.release();
  });
  while (!firstHolds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    WorkFile second(inputB, workPath);
    // The lock was only had after the first holder let go, and what it names
    // is a new, empty file, not the first holder's archive.
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(second.file().length(), 0);
    EXPECT_NE(inodeOf(workPath), inodeOf(dir.file("A.zep")));
    second.commit();
  } catch (const RunStop& stop) {
    ADD_FAILURE() << "the second holder stopped: " << stop.message;
  }
  first.join();
  EXPECT_EQ(readFile(dir.file("A.zep")).size(), 12U);
}

}  // namespace
}  // namespace zep::test
