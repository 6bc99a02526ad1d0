// SPDX-License-Identifier: MIT
// The program zep, run as a script runs it (its table of gzip's cases is
// cli/zep_cases_test.cpp): damaged and joined archives, -l, links and
// pipes, outputs that never show up half-written, permissions and times kept,
// terminals refused, signals that leave nothing behind, the progress bar,
// and archives that are byte for byte zep-up's and restore with zep-down.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/inputs.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"
#include "tests/cli/zep_run.h"
#include "zep/listing.h"
#include "zep/names.h"
#include "zep/options.h"
#include "zep/progress_bar.h"
#include "zep/zep.hpp"

namespace zep::test {
namespace {

// Every damaged archive of the library's and zep-down's tests: -d and -t
// refuse it with zep-down's words after its name, status 1, the file kept.
// What follows an archive, as zep and zep-down take it: transfer padding
// (fewer than 128 bytes, all zero or all end-of-file marks) passes both
// without a word, and the archive goes as it does alone; anything else is
// told of (zep restores and keeps the file, zep-down refuses).
TEST(ZepProgram, TransferPaddingAsZepDownTakesIt) {
  // The three fields drive two programs: `after` goes behind a good archive, and `padding` says
  // whether it counts as transfer padding. Each expectation below follows from that one flag.
  struct Case {
    const char* name;
    Bytes after;
    bool padding;
  };
  // The cases sit on both sides of each limit: 127 bytes of one value pass and 128 do not, for
  // zeros and for marks alike. Two bytes are few enough but fail when they differ, and a single
  // 0x20 fails because only 0 and 0x1A count.
  const std::vector<Case> cases = {
      {"one zero byte", Bytes(1, 0), true},
      {"127 zero bytes", Bytes(127, 0), true},
      {"one end-of-file mark", Bytes(1, 0x1A), true},
      {"127 end-of-file marks", Bytes(127, 0x1A), true},
      {"128 zero bytes", Bytes(128, 0), false},
      {"128 end-of-file marks", Bytes(128, 0x1A), false},
      {"a zero byte and a mark", Bytes{0, 0x1A}, false},
      {"a byte of neither", Bytes{0x20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes padded = joined(ARCHIVE, c.after);
    {
      // Each program gets a directory of its own, so that files left by zep cannot meet zep-down's
      // names.
      TempDir dir;
      writeFile(dir.file("a.zep"), padded);
      const ZepRun restored = runZep(dir.path(), {"-d", "a.zep"});
      // Status 2 is a warning: the archive was restored, but something else was in the file.
      // Status 1, as for damaged archives, would mean that nothing was restored.
      EXPECT_EQ(restored.result.exitStatus, c.padding ? 0 : 2) << restored.result.output;
      EXPECT_EQ(restored.result.output.empty(), c.padding) << restored.result.output;
      // The text is restored in both cases; what differs is the status, the message and whether
      // a.zep stays.
      EXPECT_EQ(readFile(dir.file("a")), TEXT);
      EXPECT_EQ(fileExists(dir.file("a.zep")), !c.padding) << "a file with more than its archive stays";
      // The test with -t uses a second name because a.zep is gone after a restore without a
      // warning and still there after one with it.
      writeFile(dir.file("b.zep"), padded);
      const ZepRun tested = runZep(dir.path(), {"-t", "b.zep"});
      EXPECT_EQ(tested.result.exitStatus, c.padding ? 0 : 2) << tested.result.output;
      // With no file named, zep reads standard input and restores to standard output. There is no
      // name to keep or remove here, so the status and the bytes are all there is to check.
      const ZepRun piped = runZep(dir.path(), {"-d"}, stringOf(padded));
      EXPECT_EQ(piped.result.exitStatus, c.padding ? 0 : 2) << piped.result.output;
      EXPECT_EQ(piped.standardOutput, TEXT);
    }
    {
      TempDir dir;
      writeFile(dir.file("A.ZEP"), padded);
      ProgramRun run;
      run.arguments = {"A.ZEP"};
      run.directory = dir.path();
      // An empty line answers zep-down's question for a name. The check below shows the effect:
      // the restored text takes the place of A.ZEP itself, while a refused archive is left there
      // byte for byte.
      run.input = "\n";
      const ProgramResult result = runProgram(ZEP_DOWN, run);
      EXPECT_EQ(result.exitStatus, c.padding ? 0 : 1) << result.output;
      EXPECT_EQ(readFile(dir.file("A.ZEP")), c.padding ? TEXT : padded);
      // The comparison holds both ways: with padding the words must be missing, with anything else
      // they must appear.
      EXPECT_EQ(result.output.find("follow the archive") == std::string::npos, c.padding) << result.output;
    }
  }
}

TEST(ZepProgram, RefusesEveryDamagedArchive) {
  for (const test::DamagedArchive& damaged : test::damagedArchives()) {
    SCOPED_TRACE(damaged.name);
    // Both options must refuse alike, so each runs on its own fresh copy of the archive.
    for (const char* option : {"-d", "-t"}) {
      SCOPED_TRACE(option);
      TempDir dir;
      writeFile(dir.file("a.zep"), damaged.bytes);
      const ZepRun run = runZep(dir.path(), {option, "a.zep"});
      EXPECT_EQ(run.result.exitStatus, 1) << run.result.output;
      // Only the part from the file's name on is compared, so the check does not depend on what
      // zep puts before it.
      EXPECT_NE(run.result.output.find(std::string("a.zep: ") + damaged.message), std::string::npos)
          << run.result.output;
      // Comparing the whole directory, names and bytes together, catches a changed archive as well
      // as a partial "a" or a temporary file left beside it.
      EXPECT_EQ(filesIn(dir), (std::map<std::string, Bytes>{{"a.zep", damaged.bytes}}));
    }
  }
}

// A name's bytes that a terminal takes for commands, in every message zep
// writes about it (-v, -t, -l, failures), reach it escaped; the rest of a
// name as it is.
TEST(ZepProgram, NamesReachTheTerminalEscaped) {
  // `bytes` is the name as the file system holds it, `shown` the text expected in its place in
  // each message.
  struct Name {
    std::string bytes;
    std::string shown;
  };
  // Some literals are split in two because a \x escape takes every hex digit that follows:
  // "\x9b2J" would read the 2 as part of the number. The bytes C2 9B are valid UTF-8 for a control
  // character, so valid UTF-8 alone is not enough to pass unescaped. The backslash is doubled, so
  // that an escape in the output cannot be confused with a name that really contains a backslash.
  const std::vector<Name> names = {
      {"title\x1b]0;owned\x07", "title\\e]0;owned\\a"},
      {"screen\x1b[2J", "screen\\e[2J"},
      {"c1\xc2\x9b" "2J", "c1\\xc2\\x9b2J"},
      {"line\nbreak\r\ttab\b\f\v", "line\\nbreak\\r\\ttab\\b\\f\\v"},
      {"del\x7f" "and\x01", "del\\x7fand\\x01"},
      {"stray\xff\xc3", "stray\\xff\\xc3"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
  };
  // No byte of the output may be a control but the line ends, nor a byte of
  // no UTF-8 sequence.
  const auto raw = [](const std::string& output) {
    // The loop steps by whole UTF-8 sequences, so that continuation bytes are judged with the byte
    // that begins them and the euro sign's three bytes pass as one character.
    for (std::size_t i = 0; i < output.size();) {
      const auto byte = static_cast<unsigned char>(output[i]);
      const std::size_t length = cli::utf8Length(output, i);
      // Four things are raw: a byte that starts no sequence, a control below 0x20 other than the
      // line end, 0x7F, and C2 80 to C2 9F, the two-byte controls. The length is tested before
      // output[i + 1] is read, so a C2 at the very end does not read past the text.
      if (length == 0 || (byte < 0x20 && byte != '\n') || byte == 0x7F || (byte == 0xC2 && length == 2 &&
                                                                             static_cast<unsigned char>(output[i + 1]) < 0xA0)) {
        return true;
      }
      // A length of zero has returned above, so this step moves forward each time and the loop
      // ends.
      i += length;
    }
    return false;
  };
  for (const Name& name : names) {
    SCOPED_TRACE(name.shown);
    TempDir dir;
    writeFile(dir.file(name.bytes), TEXT);
    // One command line, a part of what it must print, and which stream carries it: the table of -l
    // goes to standard output, the other messages do not.
    struct Run {
      std::vector<std::string> arguments;
      std::string message;
      bool onStandardOutput = false;
    };
    // The order matters, since the runs share one directory. The first makes the archive and keeps
    // the input with -k; the next two read the archive; the two failures change nothing; the last
    // restores over the input that is still there, which is why it has -f, and says so with
    // "replaced".
    const std::vector<Run> runs = {
        {{"-kv", name.bytes}, name.shown + ": 52.0% -- created " + name.shown + ".zep\n"},
        {{"-tv", name.bytes + ".zep"}, name.shown + ".zep: OK"},
        {{"-l", name.bytes + ".zep"}, "  " + name.shown + ".zep\n", true},
        {{"-d", name.bytes}, "zep: " + name.shown + ": unknown suffix"},
        {{"-d", name.bytes + ".gone.zep"}, "zep: " + name.shown + ".gone.zep: No such file"},
        {{"-dfv", name.bytes + ".zep"}, name.shown + ".zep: 52.0% -- replaced with " + name.shown + "\n"},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.arguments.front());
      const ZepRun done = runZep(dir.path(), run.arguments);
      const std::string shown = run.onStandardOutput ? stringOf(done.standardOutput) : done.result.output;
      EXPECT_NE(shown.find(run.message), std::string::npos) << shown;
      // Both streams are checked after each run, not just the one that carries the message, so an
      // unescaped copy of the name cannot slip out on the other.
      EXPECT_FALSE(raw(done.result.output)) << done.result.output;
      EXPECT_FALSE(raw(stringOf(done.standardOutput))) << stringOf(done.standardOutput);
    }
  }
}

TEST(ZepProgram, HelpAndListGoToStandardOutput) {
  TempDir dir;
  const ZepRun help = runZep(dir.path(), {"--help"});
  EXPECT_EQ(help.result.exitStatus, 0);
  EXPECT_NE(stringOf(help.standardOutput).find("Usage: zep [OPTION]... [FILE]..."), std::string::npos);

  writeFile(dir.file("a.zep"), ARCHIVE);
  writeFile(dir.file("b.zep"), OTHER_ARCHIVE);
  writeFile(dir.file("c.zep"), DAMAGED);
  const ZepRun list = runZep(dir.path(), {"-l", "a.zep", "b.zep", "c.zep"});
  // The cut archive's tree records are whole, but the rest of it is too
  // short for the bytes its header announces: it is refused, the others list.
  EXPECT_EQ(list.result.exitStatus, 1) << list.result.output;
  // The refusal is reported apart from the table, so the listing on standard output remains usable
  // when one of the files is bad.
  EXPECT_NE(list.result.output.find("c.zep: Not a valid archive: it ends before its last code"), std::string::npos)
      << list.result.output;
  // Depth and leaf count come from the library's own reading of the archive, so the expected text
  // needs no fixed numbers that depend on how the code tree is built.
  Info info;
  ASSERT_TRUE(readArchiveInfo(ARCHIVE, info).ok());
  const std::string table = stringOf(list.standardOutput);
  char row[128];
  // The row is built with the table's column widths of 12, 12, 7 and 6, then two blanks and the
  // name. A change to the widths in the program has to be made here and in the header line below.
  std::snprintf(row, sizeof row, "%12d %12zu %7s %6d  a.zep\n", static_cast<int>(TEXT.size()), ARCHIVE.size(),
                cli::ratioText(static_cast<std::int64_t>(TEXT.size()), static_cast<std::int64_t>(ARCHIVE.size())).c_str(),
                info.tree_depth);
  EXPECT_NE(table.find("    original      archive   ratio  depth  name\n"), std::string::npos) << table;
  EXPECT_NE(table.find(row), std::string::npos) << table;
  // With more than one file listed, a line of totals closes the table.
  EXPECT_NE(table.find("(totals)"), std::string::npos) << table;

  writeFile(dir.file("d.zep"), TEXT);
  const ZepRun json = runZep(dir.path(), {"-l", "--json", "a.zep", "d.zep"});
  // One bad file sets the status, yet the JSON must still be a complete array holding the good
  // one. The comparison below is exact, so d.zep may leave neither an entry nor a stray comma.
  EXPECT_EQ(json.result.exitStatus, 1) << "d.zep is no archive";
  EXPECT_NE(json.result.output.find("d.zep: Not a valid archive"), std::string::npos);
  EXPECT_EQ(stringOf(json.standardOutput),
            "[\n  {\"name\": \"a.zep\", \"originalSize\": " + std::to_string(TEXT.size()) +
                ", \"archiveSize\": " + std::to_string(ARCHIVE.size()) + ", \"ratio\": " + [&] {
                  char ratio[32];
                  // JSON gives the saved share as a fraction with four decimals, where the table
                  // gives a percentage: 1000 bytes stored in 450 are 0.5500 here and 55.0% there.
                  std::snprintf(ratio, sizeof ratio, "%.4f", 1.0 - static_cast<double>(ARCHIVE.size()) / TEXT.size());
                  return std::string(ratio);
                }() + ", \"treeDepth\": " + std::to_string(info.tree_depth) +
                ", \"leafCount\": " + std::to_string(info.leaf_count) + "}\n]\n");
}

// A file of joined archives lists each archive with its own sizes, then the
// file's totals: all it restores against its whole length.
TEST(ZepProgram, ListsEachArchiveOfAJoinedFile) {
  struct Case {
    const char* what;
    std::vector<Bytes> inputs;
    Bytes after;                  // bytes after the last archive
    std::int64_t trailingBytes;   // of them, those that begin no archive
    const char* summary;
  };
  // The third input has its own length, so that its row differs from the other two and a mix-up of
  // archives shows.
  const Bytes third = test::text(700, 3);
  const Bytes noArchive = test::bytesOf("these bytes begin no archive\n");
  // The middle summary counts the 29 bytes of `noArchive`, its line end included. The last case
  // has five zero bytes behind the archives, and its summary names no trailing bytes at all.
  const std::vector<Case> cases = {
      {"two archives", {TEXT, OTHER}, {}, 0, "j.zep: 2 archives"},
      {"three archives and trailing bytes", {TEXT, OTHER, third}, noArchive,
       static_cast<std::int64_t>(noArchive.size()), "j.zep: 3 archives, 29 trailing bytes"},
      {"transfer padding counts with the last archive", {OTHER, TEXT}, Bytes(5, 0), 0, "j.zep: 2 archives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes file;
    std::vector<Bytes> archives;
    for (const Bytes& input : c.inputs) {
      archives.push_back(archiveOf(input));
      file = joined(file, archives.back());
    }
    // The file is the archives end to end with nothing between them; the extra bytes come after
    // the last one only.
    file = joined(file, c.after);
    writeFile(dir.file("j.zep"), file);

    std::string rows;
    std::string parts;
    std::int64_t originalTotal = 0;
    int deepest = 0;
    int mostLeaves = 0;
    for (std::size_t i = 0; i < archives.size(); ++i) {
      Info info;
      ASSERT_TRUE(readArchiveInfo(archives[i], info).ok());
      const auto original = static_cast<std::int64_t>(c.inputs[i].size());
      auto bytes = static_cast<std::int64_t>(archives[i].size());
      // Padding belongs to the last archive, and bytes that begin no archive belong to none. With
      // five zero bytes the last row grows by 5 - 0 = 5; with the 29 trailing bytes it grows by 29
      // - 29 = 0.
      if (i + 1 == archives.size()) bytes += static_cast<std::int64_t>(c.after.size()) - c.trailingBytes;
      char row[160];
      // The first row bears the file's name and the later ones "  + archive 2" and so on, counted
      // from one. The string built for the label lives until the snprintf call is finished, so its
      // c_str() is good for the call.
      std::snprintf(row, sizeof row, "%12lld %12lld %7s %6d  %s\n", static_cast<long long>(original),
                    static_cast<long long>(bytes), cli::ratioText(original, bytes).c_str(), info.tree_depth,
                    i == 0 ? "j.zep" : ("  + archive " + std::to_string(i + 1)).c_str());
      rows += row;
      char ratio[32];
      std::snprintf(ratio, sizeof ratio, "%.4f", 1.0 - static_cast<double>(bytes) / static_cast<double>(original));
      // Each entry brings its own separator in front: a line break for the first, a comma and a
      // line break for the others. That way no comma follows the last.
      parts += std::string(i == 0 ? "\n" : ",\n") + "    {\"originalSize\": " + std::to_string(original) +
               ", \"archiveSize\": " + std::to_string(bytes) + ", \"ratio\": " + ratio +
               ", \"treeDepth\": " + std::to_string(info.tree_depth) +
               ", \"leafCount\": " + std::to_string(info.leaf_count) + "}";
      // Sizes add up over the file, but depth and leaf count do not: the file's JSON entry gives
      // the largest of each among its archives.
      originalTotal += original;
      deepest = std::max(deepest, info.tree_depth);
      mostLeaves = std::max(mostLeaves, info.leaf_count);
    }
    const auto fileBytes = static_cast<std::int64_t>(file.size());
    char total[160];
    // The depth column is left blank in the file's line. Its archive size is the whole length of
    // the file, so with trailing bytes it is larger than the sum of the rows above, and the ratio
    // is worked out against that larger size.
    std::snprintf(total, sizeof total, "%12lld %12lld %7s %6s  %s\n", static_cast<long long>(originalTotal),
                  static_cast<long long>(fileBytes), cli::ratioText(originalTotal, fileBytes).c_str(), "", c.summary);

    const ZepRun list = runZep(dir.path(), {"-l", "j.zep"});
    EXPECT_EQ(list.result.exitStatus, 0) << list.result.output;
    EXPECT_EQ(stringOf(list.standardOutput), "    original      archive   ratio  depth  name\n" + rows + total);

    const ZepRun json = runZep(dir.path(), {"-l", "--json", "j.zep"});
    EXPECT_EQ(json.result.exitStatus, 0) << json.result.output;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f",
                  1.0 - static_cast<double>(fileBytes) / static_cast<double>(originalTotal));
    // The keys trailingBytes and archives belong to joined files. The exact comparison for a
    // single archive in the test above has neither, so a reader of the JSON can tell the two forms
    // apart.
    EXPECT_EQ(stringOf(json.standardOutput),
              "[\n  {\"name\": \"j.zep\", \"originalSize\": " + std::to_string(originalTotal) +
                  ", \"archiveSize\": " + std::to_string(fileBytes) + ", \"ratio\": " + ratio +
                  ", \"treeDepth\": " + std::to_string(deepest) + ", \"leafCount\": " + std::to_string(mostLeaves) +
                  ", \"trailingBytes\": " + std::to_string(c.trailingBytes) + ", \"archives\": [" + parts +
                  "\n  ]}\n]\n");
  }
}

// Inputs that are not plain files, as gzip treats them.
TEST(ZepProgram, LinksDirectoriesAndHardLinks) {
  // One directory serves the whole test and each step builds on the last, so the order of the runs
  // has to stay.
  TempDir dir;
  writeFile(dir.file("a"), TEXT);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("a", dir.file("link").c_str()), 0);

  // What is passed over rather than failed gives status 2, as the link and the file with a second
  // name do below.
  ZepRun run = runZep(dir.path(), {"folder"});
  EXPECT_EQ(run.result.exitStatus, 2);
  EXPECT_NE(run.result.output.find("folder: is a directory -- ignored"), std::string::npos);

  run = runZep(dir.path(), {"link"});
  EXPECT_EQ(run.result.exitStatus, 2);
  EXPECT_NE(run.result.output.find("link: is a symbolic link -- ignored"), std::string::npos);
  // Neither refusal has changed the directory: there is no archive and no temporary file.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "folder", "link"}));

  // Kept, the link is read through; the file it leads to stays as it was.
  run = runZep(dir.path(), {"-k", "link"});
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.output;
  EXPECT_EQ(readFile(dir.file("link.zep")), ARCHIVE);
  EXPECT_EQ(readFile(dir.file("a")), TEXT);

  // The second name makes a link count of two. The message counts the others, hence "1 other
  // link".
  ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("second").c_str()), 0);
  run = runZep(dir.path(), {"a"});
  EXPECT_EQ(run.result.exitStatus, 2);
  EXPECT_NE(run.result.output.find("a: has 1 other link -- unchanged"), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("a.zep")));
  // -f compresses the file regardless and removes only the name it was given. The data lives on
  // under "second", which is why that name still reads as the full text.
  run = runZep(dir.path(), {"-f", "a"});
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("a.zep")), ARCHIVE);
  EXPECT_EQ(readFile(dir.file("second")), TEXT);
  EXPECT_FALSE(fileExists(dir.file("a")));
}

// Pipes given by name are read as standard input is: archives from a FIFO
// whose writer comes late and from /dev/fd/N, a FIFO's bytes compressed
// through a spooled copy, a file of /proc that says it is empty read to its
// end. The pipe stays; devices are still refused.
TEST(ZepProgram, PipesGivenByName) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Bytes fed;  // written into the FIFO "pipe.zep" by a writer that comes late
    int exitStatus;
    Bytes standardOutput;
    std::vector<std::string> after;  // the directory afterwards
  };
  // The second case feeds two archives through one pipe, and both texts must end up in "pipe". All
  // four expect pipe.zep to be there afterwards, although -d and compression otherwise remove
  // their input. The names in `after` are in sorted order.
  const std::vector<Case> cases = {
      {"-dc of a FIFO", {"-dc", "pipe.zep"}, ARCHIVE, 0, TEXT, {"pipe.zep"}},
      {"-d of a FIFO keeps it", {"-d", "pipe.zep"}, joined(ARCHIVE, OTHER_ARCHIVE), 0, {}, {"pipe", "pipe.zep"}},
      {"-t of a FIFO", {"-t", "pipe.zep"}, ARCHIVE, 0, {}, {"pipe.zep"}},
      {"-c of a FIFO", {"-fc", "pipe.zep"}, TEXT, 0, ARCHIVE, {"pipe.zep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.zep").c_str(), 0600), 0);
    // The writer needs a thread of its own because runZep returns only when the program has ended,
    // and the program cannot end before it has been fed.
    std::thread writer([&] {
      ::signal(SIGPIPE, SIG_IGN);  // a reader that goes early is no failure of the test's
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Without waiting: a program that never opens the FIFO must not hang
      // the test (ENXIO while there is no reader).
      int fd = -1;
      // A non-blocking open for writing fails until some process has the FIFO open for reading. It
      // is tried up to 2000 times, 2 ms apart, which gives zep about four seconds before the
      // writer gives up.
      for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
        fd = ::open(dir.file("pipe.zep").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      // The descriptor is back to blocking mode here, so write waits while the pipe is full. It
      // may still take only part of the bytes, so the loop goes on from where it stopped, and it
      // ends on an error such as a reader that has gone.
      for (std::size_t done = 0; done < c.fed.size();) {
        const ssize_t put = ::write(fd, c.fed.data() + done, c.fed.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      ::close(fd);
    });
    const ZepRun run = runZep(dir.path(), c.arguments);
    writer.join();
    EXPECT_EQ(run.result.exitStatus, c.exitStatus) << run.result.output;
    EXPECT_EQ(run.standardOutput, c.standardOutput);
    EXPECT_EQ(dir.entries(), c.after);
    // The content is read only when the file "pipe" is both expected and present; a missing one
    // has already been reported by the check above.
    if (c.after.size() == 2 && dir.entries() == c.after) {
      EXPECT_EQ(readFile(dir.file("pipe")), joined(TEXT, OTHER));
    }
  }

  TempDir dir;
  {
    SCOPED_TRACE("/dev/fd/0, a pipe named by the shell's way");
    // Close-on-exec matters for the write end: if zep inherited it, the pipe would still have a
    // writer after the test closes its own, and zep would wait forever for the end of its input.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // These 4096 bytes fit into an empty pipe, so the write returns although nobody reads yet. The
    // rest goes from a thread, since it may have to wait until zep makes room.
    ASSERT_EQ(::write(pipeFds[1], ARCHIVE.data(), 4096), 4096) << "the pipe takes the archive's start";
    std::thread writer([&] {
      const ssize_t rest = static_cast<ssize_t>(ARCHIVE.size()) - 4096;
      EXPECT_EQ(::write(pipeFds[1], ARCHIVE.data() + 4096, static_cast<std::size_t>(rest)), rest);
      ::close(pipeFds[1]);
    });
    // The output lies in a second directory, away from the one zep works in.
    TempDir outputDir;
    const int outputFd = ::open(outputDir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ProgramRun run;
    run.arguments = {"-dc", "/dev/fd/0"};
    run.directory = dir.path();
    // The pipe becomes the program's standard input, which is what /dev/fd/0 names from inside it.
    run.inputFd = pipeFds[0];
    run.outputFd = outputFd;
    const ProgramResult result = runProgram(ZEP_PROGRAM, run);
    writer.join();
    ::close(pipeFds[0]);
    ::close(outputFd);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(readFile(outputDir.file("out")), TEXT);
  }
  {
    SCOPED_TRACE("/proc/self/status says it is empty");
    // The kernel gives the size of such a file as 0, so a program that trusted the size would
    // store an empty input. The status read is that of the zep process itself, and its first line
    // therefore names zep, which the check below looks for after restoring the output.
    const ZepRun run = runZep(dir.path(), {"-c", "/proc/self/status"});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.output;
    Bytes restored;
    ASSERT_TRUE(restoreBuffer(run.standardOutput, restored).ok());
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(stringOf(restored).rfind("Name:\tzep\n", 0), 0u) << stringOf(restored);
  }
  {
    SCOPED_TRACE("a device");
    const ZepRun run = runZep(dir.path(), {"-c", "/dev/null"});
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_NE(run.result.output.find("/dev/null: is not a regular file -- ignored"), std::string::npos)
        << run.result.output;
  }
}

// Whatever goes to standard output is checked, the last write of all as
// well: a full disk fails the run, with a message.
TEST(ZepProgram, FailedWritesToStandardOutputFail) {
  TempDir dir;
  writeFile(dir.file("a"), TEXT);
  writeFile(dir.file("a.zep"), ARCHIVE);
  // These lines reach standard output by different ways: the table, the JSON, the fixed texts, an
  // archive and restored bytes. A short text may sit in a buffer until the program ends, so its
  // failure may show only at the last flush.
  const std::vector<std::vector<std::string>> lines = {
      {"-l", "a.zep"}, {"-l", "--json", "a.zep"}, {"--help"}, {"--version"}, {"-c", "a"}, {"-dc", "a.zep"}};
  for (const std::vector<std::string>& arguments : lines) {
    SCOPED_TRACE(arguments.front());
    // Each write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    // Where the device is missing, the test is skipped.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    ProgramRun run;
    run.arguments = arguments;
    run.directory = dir.path();
    run.outputFd = full;
    const ProgramResult result = runProgram(ZEP_PROGRAM, run);
    ::close(full);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find("No space left on device"), std::string::npos) << result.output;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "a.zep"}));
  }
}

// The most threads the process `pid` had at any of the moments it was looked at.
class ThreadCounter {
 public:
  // Looks through /proc for children of this test process and keeps the highest thread count seen.
  // Results add up over calls, so it can be called again and again while a program runs; a short
  // burst of threads between two looks goes unseen.
  void look() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      // Only entries made of digits are processes; the others in /proc are skipped.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      std::string line;
      // A process can end between the directory listing and the opening of its file. Then no line
      // is read, the parent stays -1, which matches no process, and the entry is passed over.
      int parent = -1;
      int threads = 0;
      while (std::getline(status, line)) {
        // The offsets 5 and 8 are the lengths of "PPid:" and "Threads:"; atoi skips the blank
        // space before the number.
        if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
        if (line.rfind("Threads:", 0) == 0) threads = std::atoi(line.c_str() + 8);
      }
      if (parent == ::getpid()) most = std::max(most, threads);
    }
  }
  // Zero means that no child was ever seen, which the test tells apart from one thread.
  int most = 0;
};

// -j never runs more files at once than the cores the process may use:
// bound to one CPU, four files are done one after the other on one thread.
TEST(ZepProgram, JobsStayWithinTheAllowedCores) {
  TempDir dir;
  std::vector<std::string> arguments = {"-k", "-j", "4"};
  for (int k = 0; k < 4; ++k) {
    const std::string name = "f" + std::to_string(k);
    // Four inputs of 6 MiB keep the program busy long enough to be looked at while it works. Each
    // has its own seed, so the texts differ.
    writeFile(dir.file(name), test::text(6 << 20, 20 + static_cast<unsigned>(k)));
    arguments.push_back(name);
  }
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // The first CPU of the allowed set is taken rather than CPU 0, since a container may not allow
  // that one and the call below would then fail.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  // Bound on this thread only: the program forked from it inherits it.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  ThreadCounter counter;
  ProgramRun run;
  run.arguments = arguments;
  run.directory = dir.path();
  run.signalNumber = SIGCONT;  // never sent: the counter only looks
  // runProgram asks this while the program runs, which makes it a place to look from; the answer
  // false means that no signal is sent.
  run.signalWhen = [&] {
    counter.look();
    return false;
  };
  const ProgramResult result = runProgram(ZEP_PROGRAM, run);
  ::sched_setaffinity(0, sizeof original, &original);
  // The old affinity is put back before this check, because a failed ASSERT leaves the test at
  // once and the tests after it would remain bound to one CPU.
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  // Without this lower bound a run that was never caught by the counter would leave 0 and be hard
  // to tell from a real result.
  EXPECT_GE(counter.most, 1) << "the program was seen running";
  EXPECT_EQ(counter.most, 1) << "one core, one thread";
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(fileExists(dir.file("f" + std::to_string(k) + ".zep")));
}

// An output with no room to grow: nothing is left half-written, the input
// stays, and the next file still gets its turn.
TEST(ZepProgram, FailedWriteLeavesTheInput) {
  TempDir dir;
  const Bytes big = test::text(300000, 3);
  writeFile(dir.file("big"), big);
  writeFile(dir.file("small"), Bytes{'x', 'y'});
  ProgramRun run;
  run.arguments = {"big", "small"};
  run.directory = dir.path();
  // The archive of 300000 bytes of text passes the limit of 10000 bytes, while that of the
  // two-byte file stays far below it. So one job fails during its writing and the other goes
  // through in the same run.
  run.fileSizeLimit = 10000;
  const ProgramResult result = runProgram(ZEP_PROGRAM, run);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output.find("zep: big: File too large"), std::string::npos) << result.output;
  // "big" is there without big.zep or a temporary file, and "small" has been replaced by its
  // archive. Together they show that the failure was cleaned up and did not end the run.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big", "small.zep"}));
  EXPECT_EQ(readFile(dir.file("big")), big);
}

// zep sets aside a restore's room first: a disk without it stops the job
// at once and leaves nothing behind; a file system without reservations
// takes the bytes as they come.
TEST(ZepProgram, RefusedReservation) {
  TempDir dir;
  // Empties the directory and puts the archive back, so that the second run does not depend on
  // what the first one left.
  const auto reset = [&] {
    for (const std::string& entry : dir.entries()) ::unlink(dir.file(entry).c_str());
    writeFile(dir.file("text.zep"), ARCHIVE);
  };
  reset();
  ProgramRun full;
  full.arguments = {"-d", "text.zep"};
  full.directory = dir.path();
  // The program's requests for room fail with this error. ENOSPC is a real lack of space and must
  // stop the job; EOPNOTSUPP further down only says that the file system cannot reserve, and the
  // restore must go on.
  full.refuseReservations = ENOSPC;
  const ProgramResult stopped = runProgram(ZEP_PROGRAM, full);
  EXPECT_EQ(stopped.exitStatus, 1);
  // The message names "text", the file to be written, not the archive that was read.
  EXPECT_NE(stopped.output.find("zep: text: No space left on device"), std::string::npos) << stopped.output;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"text.zep"});
  EXPECT_EQ(readFile(dir.file("text.zep")), ARCHIVE);

  reset();
  ProgramRun unsupported = full;
  unsupported.refuseReservations = EOPNOTSUPP;
  const ProgramResult restored = runProgram(ZEP_PROGRAM, unsupported);
  EXPECT_EQ(restored.exitStatus, 0) << restored.output;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"text"});
  EXPECT_EQ(readFile(dir.file("text")), TEXT);
}

// The two things an archive takes over from its input and gives back on restoring: the permission
// bits and the modification time.
struct FileTimes {
  mode_t mode = 0;
  timespec modified{};
};

// Throws when the file cannot be examined, so a missing output ends the test with its path instead
// of comparing default values. The mask 07777 keeps the permission bits and drops the file type,
// which st_mode also holds.
FileTimes timesOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return FileTimes{status.st_mode & 07777, status.st_mtim};
}

TEST(ZepProgram, PermissionsAndModificationTimeAreKept) {
  TempDir dir;
  writeFile(dir.file("a"), TEXT);
  const timespec past = {946684800, 123456789};  // 2000-01-01, with a fraction
  const timespec times[2] = {past, past};
  // None of the three modes is 0644, the usual result for a new file under a umask of 022, so a
  // mode that was simply left at its default would be noticed.
  for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(dir.file("a").c_str(), mode), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a").c_str(), times, 0), 0);
    ZepRun run = runZep(dir.path(), {"a"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.output;
    // The old time is far from now, and its fraction of a second is compared too, so a copy that
    // kept whole seconds only would fail here.
    FileTimes kept = timesOf(dir.file("a.zep"));
    EXPECT_EQ(kept.mode, mode);
    EXPECT_EQ(kept.modified.tv_sec, past.tv_sec);
    EXPECT_EQ(kept.modified.tv_nsec, past.tv_nsec);
    run = runZep(dir.path(), {"-d", "a.zep"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.output;
    kept = timesOf(dir.file("a"));
    EXPECT_EQ(kept.mode, mode);
    EXPECT_EQ(kept.modified.tv_sec, past.tv_sec);
    EXPECT_EQ(readFile(dir.file("a")), TEXT);
  }
  // From standard input there is no file to copy: the usual mode of a new
  // file under the umask.
  const mode_t mask = ::umask(022);
  const ZepRun run = runZep(dir.path(), {"-o", "piped.zep"}, stringOf(TEXT));
  ::umask(mask);
  // The umask belongs to the whole process and is inherited by zep, so it is set just for the run
  // and put back before a failed check can leave the test.
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.output;
  // A new file asks for 0666, and the umask 022 takes away the write bits of group and others:
  // 0644.
  EXPECT_EQ(timesOf(dir.file("piped.zep")).mode, mode_t{0644});
}

TEST(ZepProgram, CompressedDataAndTerminalsDoNotMix) {
  TempDir dir;
  writeFile(dir.file("a"), TEXT);
  writeFile(dir.file("a.zep"), ARCHIVE);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool terminalOut;
    bool terminalIn;
    int exitStatus;
    const char* message;
  };
  // An empty message stands for a run that must succeed and write to the terminal. Otherwise the
  // refusal has to come with status 1 and before a single byte is shown. Only compressed data is
  // held back: the fourth case sends restored text to the terminal without -f.
  const std::vector<Case> cases = {
      {"-c to a terminal", {"-c", "a"}, true, false, 1,
       "zep: compressed data not written to a terminal. Use -f to force compression."},
      {"standard input to a terminal", {}, true, false, 1, "compressed data not written to a terminal"},
      {"restoring from a terminal", {"-d"}, false, true, 1,
       "zep: compressed data not read from a terminal. Use -f to force decompression."},
      {"restored bytes may go to a terminal", {"-dc", "a.zep"}, true, false, 0, ""},
      {"-f writes them anyway", {"-f", "-c", "a"}, true, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal(25, 100);
    // The flag is atomic because two threads use it. The string beside it is not: only the reader
    // touches it until the join, and this thread looks at it afterwards.
    std::atomic<bool> running{true};
    std::string shown;
    // The terminal is read while the program writes, so that it never fills.
    std::thread reader([&] {
      while (running) {
        shown += terminal.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // One more read after the loop takes what the program wrote between the last look and its
      // end.
      shown += terminal.drain();
    });
    ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir.path();
    if (c.terminalOut) run.outputFd = terminal.slave;
    if (c.terminalIn) run.inputFd = terminal.slave;
    const ProgramResult result = runProgram(ZEP_PROGRAM, run);
    running = false;
    reader.join();
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    if (*c.message != '\0') {
      EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
      EXPECT_EQ(shown, "") << "nothing reached the terminal";
    } else {
      EXPECT_FALSE(shown.empty());
    }
    // The refused runs and those writing to standard output alike leave both files in place and
    // add none.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "a.zep"}));
  }
}

// The tests use this as a sign that zep has begun to write: once the list is not empty, a signal
// hits it with an unfinished output on disk. None of the inputs there begins with a dot, so they
// are not mistaken for one.
std::vector<std::string> temporaryFilesIn(const TempDir& dir) {
  std::vector<std::string> found;
  for (const std::string& name : dir.entries()) {
    // An output is written as ".NAME.XXXXXX" beside its name.
    if (name.rfind(".", 0) == 0) found.push_back(name);
  }
  return found;
}

// zep with standard input on a pipe that holds the first `count` bytes of
// `data` and stays open, so that zep waits on it for more.
ProgramResult runOnHeldPipe(ProgramRun run, const Bytes& data, std::size_t count) {
  // The first bytes are written before the program starts, so `count` has to fit into an empty
  // pipe or the write would wait for a reader that does not exist yet. This process holds the
  // write end until the program has ended, and so zep never sees the end of its input.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const bool filled = ::write(pipeFds[1], data.data(), count) == static_cast<ssize_t>(count);
  run.inputFd = pipeFds[0];
  // When the pipe took too little, the program is not started. Both ends are closed before the
  // exception is thrown, so that no descriptor is lost.
  const ProgramResult result = filled ? runProgram(ZEP_PROGRAM, run) : ProgramResult{};
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  if (!filled) throw std::runtime_error("the pipe took fewer bytes");
  return result;
}

TEST(ZepProgram, ASignalInTheMiddleLeavesNothingBehind) {
  struct Stop {
    const char* name;
    int signalNumber;
    int exitStatus;
  };
  // A handled signal ends the program with 128 plus its number, as a shell reports it: SIGINT is
  // 2, hence 130.
  const std::vector<Stop> stops = {
      {"break key", SIGINT, 130},          {"terminate", SIGTERM, 128 + SIGTERM}, {"hang-up", SIGHUP, 128 + SIGHUP},
      {"quit key", SIGQUIT, 128 + SIGQUIT}, {"a reader gone", SIGPIPE, 128 + SIGPIPE}};
  TempDir source;
  // The 48 MiB input is made once and copied for each signal. It is that large so that the
  // compression is still going on when the temporary output is noticed.
  writeFile(source.file("big"), test::text(48 << 20, 4));
  const std::uint64_t bigSum = fileChecksum(source.file("big"));
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    {
      // Compressing a large file: stopped once its temporary output exists.
      TempDir dir;
      std::filesystem::copy_file(source.file("big"), dir.file("big"));
      ProgramRun run;
      run.arguments = {"big"};
      run.directory = dir.path();
      run.signalNumber = stop.signalNumber;
      // The signal is sent when this first becomes true, not after a fixed time, so the stop falls
      // into the writing on fast and slow machines alike.
      run.signalWhen = [&] { return !temporaryFilesIn(dir).empty(); };
      const ProgramResult result = runProgram(ZEP_PROGRAM, run);
      // Dying of the signal would skip the removal of the temporary file. The program has to end
      // by its own exit instead, and the status still tells which signal it was.
      EXPECT_FALSE(result.killedBySignal) << "the signal is handled";
      EXPECT_EQ(result.exitStatus, stop.exitStatus) << result.output;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"big"});
      // A checksum shows that the input was not altered; an unchanged list of names would not show
      // that.
      EXPECT_EQ(fileChecksum(dir.file("big")), bigSum);
    }
    {
      // Restoring from a pipe that stays open: stopped while it waits.
      TempDir dir;
      ProgramRun run;
      run.arguments = {"-d", "-o", "restored"};
      run.directory = dir.path();
      run.signalNumber = stop.signalNumber;
      run.signalWhen = [&] { return !temporaryFilesIn(dir).empty(); };
      // The restore starts its output before the input is complete, so the temporary file can be
      // the sign here as well. 40000 bytes fit into the pipe, and after them zep waits for more
      // that never comes.
      const ProgramResult result = runOnHeldPipe(run, oneBitCodeArchive(50000000), 40000);
      EXPECT_FALSE(result.killedBySignal);
      EXPECT_EQ(result.exitStatus, stop.exitStatus) << result.output;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
    {
      // Compressing standard input, stopped while it is being buffered.
      TempDir dir;
      ProgramRun run;
      run.arguments = {"-o", "piped.zep"};
      run.directory = dir.path();
      run.signalNumber = stop.signalNumber;
      // This signal goes by the clock, 400 ms after the start, instead of waiting for a temporary
      // file to appear in the directory.
      run.signalAfterMilliseconds = 400;
      const ProgramResult result = runOnHeldPipe(run, TEXT, 1000);
      EXPECT_FALSE(result.killedBySignal);
      EXPECT_EQ(result.exitStatus, stop.exitStatus) << result.output;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
  }
}

// Standard error on a terminal, and work that takes longer than half a
// second (the archive's reader is slow to start): the bar appears with the
// name, the share, the rate and the time left, and is wiped at the end.
TEST(ZepProgram, ProgressBarOnATerminalOnly) {
  TempDir dir;
  const Bytes input = test::text(4 << 20, 5);
  writeFile(dir.file("progress.txt"), input);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "no -q");
    PseudoTerminal terminal(25, 100);
    // The archive goes into a pipe and the messages to the terminal, so the bar and the data can
    // be checked apart from each other.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    std::atomic<bool> running{true};
    Bytes received;
    std::thread reader([&] {
      // Nothing is read for 900 ms. The pipe fills, zep waits in its write, and the run passes the
      // half second after which the bar is due.
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
      // Only the read end was made non-blocking. The write end keeps its own mode, so zep still
      // waits when the pipe is full.
      std::uint8_t buffer[4096];
      for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
          received.insert(received.end(), buffer, buffer + got);
          // A slow reader: the coding goes at the pace of the pipe.
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        } else if (!running) {
          // This process holds the write end open as well, so read never reports an end of the
          // data. The reader therefore stops when nothing is waiting and the program is known to
          // have ended.
          break;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    ProgramRun run;
    run.arguments = {"-c", "progress.txt"};
    if (quiet) run.arguments.push_back("-q");
    run.directory = dir.path();
    run.outputFd = pipeFds[1];
    run.errorFd = terminal.slave;
    const ProgramResult result = runProgram(ZEP_PROGRAM, run);
    running = false;
    reader.join();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_EQ(result.exitStatus, 0);
    // The archive must be exact in both rounds: the bar may slow down or disturb nothing on
    // standard output.
    EXPECT_EQ(received, archiveOf(input));
    const std::string shown = terminal.drain();
    // With -q not even the wiping of a line may reach the terminal.
    if (quiet) {
      EXPECT_EQ(shown, "");
      continue;
    }
    EXPECT_NE(shown.find("progress.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("MiB/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // The last thing written wipes the line and returns to its start.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), '\r');
    // The search starts before the final return and finds the one that began the last line. If the
    // text has 10 characters and that return is at 4, the part compared is positions 5 to 8, and
    // these must all be blank.
    const std::size_t wipe = shown.rfind('\r', shown.size() - 2);
    ASSERT_NE(wipe, std::string::npos);
    EXPECT_EQ(shown.substr(wipe + 1, shown.size() - wipe - 2).find_first_not_of(' '), std::string::npos);
  }
}

// Has zep-up compress `name` and returns the path of the result. The caller gives the archive's
// name, because zep-up puts .zep in place of the extension where zep appends it. Throws if zep-up
// fails, so that no comparison is made with a file that is not there.
std::string zepUpArchiveOf(const TempDir& dir, const std::string& name, const std::string& archiveName) {
  ProgramRun run;
  run.arguments = {name};
  run.directory = dir.path();
  const ProgramResult result = runProgram(ZEP_UP, run);
  if (result.exitStatus != 0) throw std::runtime_error("zep-up failed: " + result.output);
  return dir.file(archiveName);
}

// The three programs speak one format: zep writes zep-up's bytes, restores
// zep-up's archives, and zep-down restores zep's.
TEST(ZepProgram, RoundTripsWithZepUpAndZepDown) {
  // Each round holds all 256 values once, since an exclusive or with a fixed number only changes
  // their order. After 40 rounds there are 10240 bytes in which each value occurs 40 times, so no
  // value is more frequent than another.
  Bytes everyValue;
  for (int round = 0; round < 40; ++round) {
    for (int value = 0; value < 256; ++value) everyValue.push_back(static_cast<std::uint8_t>(value ^ round));
  }
  struct Sample {
    const char* name;
    Bytes input;
  };
  const std::vector<Sample> samples = {
      {"text", TEXT},
      {"one byte", Bytes{'A'}},
      {"every value", everyValue},
      {"past the threaded size", test::text(3 << 20, 6)},
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    TempDir dir;
    writeFile(dir.file("README.TXT"), sample.input);
    const std::string upArchive = zepUpArchiveOf(dir, "README.TXT", "README.zep");
    // -k keeps README.TXT for the rest of the test. The two archives can lie side by side, since
    // zep writes README.TXT.zep and zep-up README.zep.
    ZepRun run = runZep(dir.path(), {"-k", "README.TXT"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.output;
    EXPECT_EQ(readFile(dir.file("README.TXT.zep")), readFile(upArchive)) << "zep-up writes the same bytes";

    // zep-up's README.ZEP restores to README.
    ASSERT_EQ(::rename(upArchive.c_str(), dir.file("README.ZEP").c_str()), 0);
    run = runZep(dir.path(), {"-d", "README.ZEP"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.output;
    // The .TXT does not come back, because the restored name is made from the archive's name
    // alone.
    EXPECT_EQ(readFile(dir.file("README")), sample.input);

    // zep-down restores zep's archive.
    ProgramRun down;
    down.arguments = {"README.TXT.zep"};
    down.directory = dir.path();
    // The answer to zep-down's question is a new name this time, so README.TXT is not written
    // over.
    down.input = "RESTORED.TXT\n";
    const ProgramResult restored = runProgram(ZEP_DOWN, down);
    ASSERT_EQ(restored.exitStatus, 0) << restored.output;
    EXPECT_EQ(readFile(dir.file("RESTORED.TXT")), sample.input);
  }
}

TEST(ZepNames, SuffixRules) {
  struct Case {
    const char* path;
    bool suffix;
    std::optional<std::string> restored;
  };
  // The suffix counts in any mix of cases, but only at the end of the last part of the path and
  // only with something before it. So ".zep" and "dir/.zep" have no restored name, since nothing
  // would be left, and "x.zep/a" is judged by "a". Just one suffix is taken off: "a..zep" gives
  // "a.".
  const std::vector<Case> cases = {
      {"a.zep", true, "a"},
      {"README.ZEP", true, "README"},
      {"dir/archive.Zep", true, "dir/archive"},
      {"a.tar.zep", true, "a.tar"},
      {".zep", false, std::nullopt},
      {"dir/.zep", false, std::nullopt},
      {"zep", false, std::nullopt},
      {"a.zepx", false, std::nullopt},
      {"a.ze", false, std::nullopt},
      {"x.zep/a", false, std::nullopt},
      {"a..zep", true, "a."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cli::hasArchiveSuffix(c.path), c.suffix);
    // A path without the suffix gives no name at all rather than an empty one, so a caller cannot
    // mistake it for a result.
    EXPECT_EQ(cli::restoredNameFor(c.path), c.restored);
  }
  EXPECT_EQ(cli::archiveNameFor("dir/README.TXT"), "dir/README.TXT.zep");
  // A directory comes back even when the path names none: "." for a bare name and "/" for one
  // directly under the root.
  EXPECT_EQ(cli::splitPath("/a").directory, "/");
  EXPECT_EQ(cli::splitPath("a").directory, ".");
  EXPECT_EQ(cli::splitPath("x/y/z").directory, "x/y");
  EXPECT_EQ(cli::splitPath("x/y/z").base, "z");
}

TEST(ZepOptions, CommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    cli::CommandAction action;
    cli::Mode mode;
    std::vector<std::string> files;
  };
  using cli::CommandAction;
  using cli::Mode;
  // The program's own name sets the starting mode, with its directory ignored, and options may
  // change it: unzep with -t tests. Options also count after a file name, until "--" ends them.
  // "-o -" is accepted with two files, just as -c is, while -o with a mode that writes no output
  // is refused.
  const std::vector<Case> cases = {
      {{"zep"}, CommandAction::RUN, Mode::COMPRESS, {"-"}},
      {{"unzep", "a.zep"}, CommandAction::RUN, Mode::RESTORE, {"a.zep"}},
      {{"/usr/bin/unzep", "-t", "a.zep"}, CommandAction::RUN, Mode::TEST, {"a.zep"}},
      {{"zep", "-dk", "a.zep", "b.zep"}, CommandAction::RUN, Mode::RESTORE, {"a.zep", "b.zep"}},
      {{"zep", "a", "-d"}, CommandAction::RUN, Mode::RESTORE, {"a"}},
      {{"zep", "-d", "-t", "a"}, CommandAction::RUN, Mode::TEST, {"a"}},
      {{"zep", "-l", "--json", "a"}, CommandAction::RUN, Mode::LIST, {"a"}},
      {{"zep", "--", "-d"}, CommandAction::RUN, Mode::COMPRESS, {"-d"}},
      {{"zep", "-j4", "a", "b"}, CommandAction::RUN, Mode::COMPRESS, {"a", "b"}},
      {{"zep", "-c", "a", "b"}, CommandAction::RUN, Mode::COMPRESS, {"a", "b"}},
      {{"zep", "-o", "-", "a", "b"}, CommandAction::RUN, Mode::COMPRESS, {"a", "b"}},
      {{"zep", "-t", "-o", "-", "a"}, CommandAction::REFUSED, Mode::TEST, {"a"}},
      {{"zep", "--json", "a"}, CommandAction::REFUSED, Mode::COMPRESS, {"a"}},
      {{"zep", "-t", "-o", "x", "a"}, CommandAction::REFUSED, Mode::TEST, {"a"}},
      {{"zep", "-c", "-o", "x", "a"}, CommandAction::REFUSED, Mode::COMPRESS, {"a"}},
      {{"zep", "-j", "0", "a"}, CommandAction::REFUSED, Mode::COMPRESS, {}},
      {{"zep", "-h", "a"}, CommandAction::HELP, Mode::COMPRESS, {}},
      {{"zep", "-V"}, CommandAction::VERSION, Mode::COMPRESS, {}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The parser takes argv as main receives it, with writable strings and a null pointer at the
    // end that the count leaves out. The copies provide that memory and must not be resized while
    // the pointers are in use.
    std::vector<std::string> copies = c.arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const cli::CommandLine line = cli::parseCommandLine(static_cast<int>(copies.size()), argv.data());
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(line.action, c.action) << line.problem;
    // Help, version and the refused "-j 0" list no files, and for them only the action is checked.
    // What the parser had gathered up to that point is left open.
    if (line.action == CommandAction::RUN || !c.files.empty()) {
      EXPECT_EQ(line.options.mode, c.mode);
      EXPECT_EQ(line.options.files, c.files);
    }
  }
}

TEST(ZepProgressLine, FitsItsColumns) {
  cli::ProgressFigures figures;
  // The figures are chosen to give round results: 30 of 120 MiB are 25%, 30 MiB in 2 seconds are
  // 15.0 MiB/s, and the 90 MiB to go take 90 / 15 = 6 seconds, shown as 0:06.
  figures.bytesDone = 30 << 20;
  figures.bytesTotal = 120 << 20;
  figures.seconds = 2;
  const std::string line = cli::progressLine("archive.tar", figures, 99);
  EXPECT_NE(line.find("archive.tar"), std::string::npos) << line;
  EXPECT_NE(line.find(" 25%"), std::string::npos) << line;
  EXPECT_NE(line.find("15.0 MiB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("0:06 left"), std::string::npos) << line;
  EXPECT_NE(line.find("[====="), std::string::npos) << line;
  EXPECT_LE(line.size(), 99u);

  // A long name on a narrow terminal: cut at its front, the figures kept.
  const std::string narrow = cli::progressLine(std::string(200, 'n') + "-end", figures, 50);
  EXPECT_EQ(narrow.size(), 50u) << narrow;
  EXPECT_EQ(narrow.substr(0, 3), "...");
  EXPECT_NE(narrow.find("-end"), std::string::npos);
  EXPECT_NE(narrow.find("left"), std::string::npos);

  // No length known (a pipe): how much so far, and the rate.
  figures.bytesTotal = 0;
  const std::string piped = cli::progressLine("stdin", figures, 80);
  EXPECT_NE(piped.find("30.0 MiB"), std::string::npos) << piped;
  EXPECT_EQ(piped.find('%'), std::string::npos) << piped;
}

TEST(ZepListing, JsonNamesTheBytesOfANameThatIsNoUtf8) {
  cli::ListedArchive bad;
  // The byte FF cannot occur in UTF-8, and JSON text cannot carry it. The name shows a replacement
  // character in its place, and nameBytes gives the original bytes in hex, where the fourth pair
  // is the ff.
  bad.name = "bad\xFFname.zep";
  bad.info.original_size = 1000;
  bad.archiveBytes = 1100;
  cli::ListedArchive good = bad;
  good.name = "gr\xC3\xBC\xC3\x9F.zep";
  const std::string json = cli::listingJson({bad, good});
  EXPECT_NE(json.find("{\"name\": \"bad\\ufffdname.zep\", \"nameBytes\": \"626164ff6e616d652e7a6570\", "),
            std::string::npos)
      << json;
  // The first and the last place found are the same, so the key occurs once: for the bad name
  // only.
  EXPECT_EQ(json.find("nameBytes"), json.rfind("nameBytes")) << "a valid name has none: " << json;
  EXPECT_NE(json.find("\"ratio\": -0.1000"), std::string::npos) << "negative when the archive is longer: " << json;
}

TEST(ZepListing, JsonStringsAreValid) {
  EXPECT_EQ(cli::jsonString("plain.zep"), "\"plain.zep\"");
  EXPECT_EQ(cli::jsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
  EXPECT_EQ(cli::jsonString("gr\xC3\xBC\xC3\x9F"), "\"gr\xC3\xBC\xC3\x9F\"");
  EXPECT_EQ(cli::jsonString("bad\xFF" "byte\xC3"), "\"bad\\ufffdbyte\\ufffd\"");
  // The ratio is the share saved: 1 - 450 / 1000 is 55.0%. An archive longer than its input gives
  // a negative one, 1 - 1100 / 1000 or -10.0%, and is not cut off at zero.
  EXPECT_EQ(cli::ratioText(1000, 450), "55.0%");
  EXPECT_EQ(cli::ratioText(1000, 1100), "-10.0%");
}

}  // namespace
}  // namespace zep::test

namespace zep::test {
namespace {

// The bash completion offers the names zep would take. Skipped where there
// is no bash to load it into.
TEST(ZepCompletion, OffersTheNamesZepTakes) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  TempDir dir;
  // The content does not matter, since completion goes by names. "d.Zep.txt" has the suffix in the
  // middle only and must count as an ordinary file.
  for (const std::string name : {"a.zep", "B.ZEP", "c.txt", "d.Zep.txt"}) writeFile(dir.file(name), TEXT);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  struct Case {
    std::string words;  // the command line so far; the last word is completed
    std::vector<std::string> offered;
  };
  // Compressing offers what is not yet an archive; restoring and listing offer archives only; -o
  // offers both. The folder is always among the files offered, so that one can go on into it. Each
  // list is in byte order, with "B.ZEP" before "a.zep", to match the sort in the script.
  const std::vector<Case> cases = {
      {"zep ''", {"c.txt", "d.Zep.txt", "folder"}},
      {"zep -k ''", {"c.txt", "d.Zep.txt", "folder"}},
      {"zep -d ''", {"B.ZEP", "a.zep", "folder"}},
      {"zep -kd ''", {"B.ZEP", "a.zep", "folder"}},
      {"zep --list ''", {"B.ZEP", "a.zep", "folder"}},
      {"unzep ''", {"B.ZEP", "a.zep", "folder"}},
      {"zep -o ''", {"B.ZEP", "a.zep", "c.txt", "d.Zep.txt", "folder"}},
      {"zep --js", {"--json"}},
      {"zep --dec", {"--decompress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    ProgramRun run;
    run.directory = dir.path();
    // Bash puts the argument after the script into $0, which is how the path of the completion
    // file gets in without quoting. The script then sets what bash sets on a Tab key: for "zep -d
    // ''" there are three words, the last one empty, and COMP_CWORD is 2. The two options before
    // -c keep the user's startup files out.
    run.arguments = {"--norc", "--noprofile", "-c",
                     "source \"$0\"; COMP_WORDS=(" + c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zep; "
                     "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort",
                     std::string(ZEP_SOURCE_DIR) + "/zep/completion.bash"};
    const ProgramResult result = runProgram("/bin/bash", run);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::string expected;
    for (const std::string& name : c.offered) expected += name + "\n";
    // The comparison is exact, so a name too many fails just as a missing one does, and so does
    // anything bash prints as an error.
    EXPECT_EQ(result.output, expected);
  }
}

}  // namespace
}  // namespace zep::test
