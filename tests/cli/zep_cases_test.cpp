// SPDX-License-Identifier: MIT
// The program zep, run as a script runs it, case by case against gzip's
// behaviour: names, -k, -f, -c, -o, -t, standard input and output, several
// files with a bad one among them, outputs that never replace anything
// unasked; names in UTF-8, long paths, times and the read-only state.
// Built on every system zep is built for: every case holds on both (what
// is POSIX's alone is in zep_program_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "tests/cli/zep_run.h"

namespace zep::test {
namespace {

// Set by the build: whether zep runs on Windows here.
constexpr bool ON_WINDOWS = ZEP_TESTS_ON_WINDOWS != 0;

// One row of the table below: the directory before the run, the command line, and what must be
// true afterwards. Rows are filled in by position, so the order of the fields is part of the
// table: a new field belongs at the end, with a default, or the existing rows shift. The first
// five have no default of their own; the others default to a run that prints nothing and reads
// empty input.
struct GzipCase {
  const char* name;
  // Bare file names and their contents, written into a directory made for this row alone.
  std::map<std::string, Bytes> before;
  std::vector<std::string> arguments;
  // As the rows have it, 0 is a clean run, 2 a run that only warned, and 1 a failure. A failure
  // outranks a warning in either order: with "a" blocked by an existing a.zep and "b" missing the
  // status is 1, and so it is when the missing file comes first.
  int exitStatus;
  // Compared as a whole map, so a leftover temporary file, an input that should have gone or a
  // partial output fails the row as surely as wrong contents do.
  std::map<std::string, Bytes> after;  // every file in the directory afterwards
  // Must not be null: the loop reads its first character to tell the two meanings apart.
  const char* message = "";            // part of standard error; "" for none at all
  // A std::string carries its own length, so archive bytes that include a NUL still reach the
  // program whole.
  std::string input = "";
  // Three meanings: left out, standard output must be empty; bytes given, it must equal them
  // exactly; std::nullopt, it is not looked at. The last serves the -h row, and the row whose
  // archive on standard input fails part of the way through.
  std::optional<Bytes> standardOutput = Bytes{};
  // Only the unzep row names another program. As the fields go by position, that row has to spell
  // out the message, input and output before it, although they equal the defaults.
  const char* program = ZEP_PROGRAM;
};

// Each row is a whole run of the program in its own directory, judged by its exit status, the
// files left behind, its messages and its standard output. A row whose name starts with "..."
// continues the one above it, so keep such rows together when adding or moving any.
TEST(ZepProgram, BehavesAsGzipDoes) {
  // The file contents are Bytes while the input field is a string, so the two contents used most
  // as standard input are converted once here.
  const std::string text = stringOf(TEXT);
  const std::string archive = stringOf(ARCHIVE);
  // The expected messages are exact about counts: "garbage" after an archive is 7 letters and
  // gives "7 trailing bytes", while a single added byte gives the singular "1 trailing byte".
  // Where a refusal is expected, the files before and after are the same, which is what shows that
  // nothing was touched.
  const std::vector<GzipCase> cases = {
      {"compress", {{"a", TEXT}}, {"a"}, 0, {{"a.zep", ARCHIVE}}},
      {"compress, keeping the input", {{"a", TEXT}}, {"-k", "a"}, 0, {{"a", TEXT}, {"a.zep", ARCHIVE}}},
      {"the whole name is kept", {{"notes.tar.txt", TEXT}}, {"notes.tar.txt"}, 0, {{"notes.tar.txt.zep", ARCHIVE}}},
      {"restore", {{"a.zep", ARCHIVE}}, {"-d", "a.zep"}, 0, {{"a", TEXT}}},
      {"restore, long option", {{"a.zep", ARCHIVE}}, {"--decompress", "a.zep"}, 0, {{"a", TEXT}}},
      {"unzep restores", {{"a.zep", ARCHIVE}}, {"a.zep"}, 0, {{"a", TEXT}}, "", "", Bytes{}, ZEP_UNZEP},
      {"zep-up's upper-case suffix", {{"README.ZEP", ARCHIVE}}, {"-d", "README.ZEP"}, 0, {{"README", TEXT}}},
      {"any case of the suffix", {{"a.Zep", ARCHIVE}}, {"-d", "a.Zep"}, 0, {{"a", TEXT}}},
      {"restore, keeping the archive", {{"a.zep", ARCHIVE}}, {"-dk", "a.zep"}, 0, {{"a", TEXT}, {"a.zep", ARCHIVE}}},
      {"-c writes standard output and keeps the input", {{"a", TEXT}}, {"-c", "a"}, 0, {{"a", TEXT}}, "", "", ARCHIVE},
      {"-dc", {{"a.zep", ARCHIVE}}, {"-dc", "a.zep"}, 0, {{"a.zep", ARCHIVE}}, "", "", TEXT},
      {"-dc of several files in turn", {{"a.zep", ARCHIVE}, {"b.zep", OTHER_ARCHIVE}}, {"-dc", "a.zep", "b.zep"}, 0,
       {{"a.zep", ARCHIVE}, {"b.zep", OTHER_ARCHIVE}}, "", "", joined(TEXT, OTHER)},
      {"no file: standard input to standard output", {}, {}, 0, {}, "", text, ARCHIVE},
      {"- is standard input", {}, {"-"}, 0, {}, "", text, ARCHIVE},
      {"restore standard input", {}, {"-d"}, 0, {}, "", archive, TEXT},
      {"-o names the output", {{"a", TEXT}}, {"-o", "packed.bin", "a"}, 0, {{"packed.bin", ARCHIVE}}},
      {"-o restores a name without the suffix", {{"packed.bin", ARCHIVE}}, {"-d", "-o", "a.txt", "packed.bin"}, 0,
       {{"a.txt", TEXT}}},
      {"-o from standard input", {}, {"-o", "b.zep"}, 0, {{"b.zep", ARCHIVE}}, "", text},
      {"-t passes a sound archive", {{"a.zep", ARCHIVE}}, {"-t", "a.zep"}, 0, {{"a.zep", ARCHIVE}}},
      {"-t fails a damaged archive", {{"a.zep", DAMAGED}}, {"-t", "a.zep"}, 1, {{"a.zep", DAMAGED}},
       "a.zep: Not a valid archive: it ends before its last code"},
      {"-t of standard input", {}, {"-t"}, 0, {}, "", archive},
      {"-tv says OK", {{"a.zep", ARCHIVE}}, {"-tv", "a.zep"}, 0, {{"a.zep", ARCHIVE}}, "a.zep: OK"},
      {"several files", {{"a", TEXT}, {"b", OTHER}}, {"a", "b"}, 0, {{"a.zep", ARCHIVE}, {"b.zep", OTHER_ARCHIVE}}},
      {"one missing in the middle", {{"a", TEXT}, {"c", OTHER}}, {"a", "b", "c"}, 1,
       {{"a.zep", ARCHIVE}, {"c.zep", OTHER_ARCHIVE}}, "zep: b: No such file or directory"},
      {"one damaged in the middle", {{"a.zep", ARCHIVE}, {"b.zep", DAMAGED}, {"c.zep", OTHER_ARCHIVE}},
       {"-d", "a.zep", "b.zep", "c.zep"}, 1, {{"a", TEXT}, {"b.zep", DAMAGED}, {"c", OTHER}},
       "zep: b.zep: Not a valid archive"},
      {"-j: several at once, a damaged one among them",
       {{"a.zep", ARCHIVE}, {"b.zep", DAMAGED}, {"c.zep", OTHER_ARCHIVE}, {"d.zep", ARCHIVE}},
       {"-d", "-j", "3", "a.zep", "b.zep", "c.zep", "d.zep"}, 1,
       {{"a", TEXT}, {"b.zep", DAMAGED}, {"c", OTHER}, {"d", TEXT}}, "zep: b.zep: Not a valid archive"},
      {"a warning and a failure in one run: the failure counts", {{"a", TEXT}, {"a.zep", OTHER}}, {"a", "b"}, 1,
       {{"a", TEXT}, {"a.zep", OTHER}}, "zep: b: No such file or directory"},
      {"... whichever comes first", {{"b", TEXT}, {"b.zep", OTHER}}, {"a", "b"}, 1, {{"b", TEXT}, {"b.zep", OTHER}},
       "zep: b.zep: already exists"},
      {"an existing output is not overwritten", {{"a", TEXT}, {"a.zep", OTHER}}, {"a"}, 2,
       {{"a", TEXT}, {"a.zep", OTHER}}, "zep: a.zep: already exists; not overwritten"},
      {"-f overwrites it", {{"a", TEXT}, {"a.zep", OTHER}}, {"-f", "a"}, 0, {{"a.zep", ARCHIVE}}},
      {"an existing restored file is not overwritten", {{"a.zep", ARCHIVE}, {"a", OTHER}}, {"-d", "a.zep"}, 2,
       {{"a.zep", ARCHIVE}, {"a", OTHER}}, "already exists"},
      {"-o does not overwrite either", {{"a", TEXT}, {"out", OTHER}}, {"-o", "out", "a"}, 2,
       {{"a", TEXT}, {"out", OTHER}}, "zep: out: already exists"},
      {"a name without the suffix is refused", {{"archive.bin", ARCHIVE}}, {"-d", "archive.bin"}, 2,
       {{"archive.bin", ARCHIVE}}, "archive.bin: unknown suffix -- ignored"},
      {"a file with the suffix is not compressed again", {{"a.zep", TEXT}}, {"a.zep"}, 2, {{"a.zep", TEXT}},
       "a.zep: already has the .zep suffix -- unchanged"},
      {"... unless with -f", {{"a.zep", TEXT}}, {"-f", "a.zep"}, 0, {{"a.zep.zep", ARCHIVE}}},
      {"an empty file is left alone", {{"empty", Bytes{}}}, {"empty"}, 2, {{"empty", Bytes{}}},
       "empty: Nothing to compress: the file is empty -- unchanged"},
      {"... and the others are compressed", {{"empty", Bytes{}}, {"a", TEXT}}, {"empty", "a"}, 2,
       {{"empty", Bytes{}}, {"a.zep", ARCHIVE}}, "empty: Nothing to compress"},
      {"empty standard input", {}, {"-o", "x.zep"}, 2, {}, "stdin: Nothing to compress"},
      {"a file that is no archive", {{"a.zep", TEXT}}, {"-d", "a.zep"}, 1, {{"a.zep", TEXT}},
       "a.zep: Not a valid archive: its count of tree records is out of range"},
      {"-q keeps warnings back, not the status", {{"a", TEXT}, {"a.zep", OTHER}}, {"-q", "a"}, 2,
       {{"a", TEXT}, {"a.zep", OTHER}}},
      {"-v names the result", {{"a", TEXT}}, {"-v", "a"}, 0, {{"a.zep", ARCHIVE}}, "% -- replaced with a.zep"},
      {"an archive without its completion byte: restored, warned, kept", {{"a.zep", NO_COMPLETION_BYTE}},
       {"-d", "a.zep"}, 2, {{"a", bytesOf("AAA")}, {"a.zep", NO_COMPLETION_BYTE}},
       "zep: a.zep: decompression OK, the archive lacks its last byte -- kept"},
      {"... -v gives the ratio of the bytes it has", {{"a.zep", NO_COMPLETION_BYTE}}, {"-dv", "a.zep"}, 2,
       {{"a", bytesOf("AAA")}, {"a.zep", NO_COMPLETION_BYTE}}, "a.zep: -266.7% -- created a"},
      {"... -t tells it", {{"a.zep", NO_COMPLETION_BYTE}}, {"-t", "a.zep"}, 2, {{"a.zep", NO_COMPLETION_BYTE}},
       "zep: a.zep: decompression OK, the archive lacks its last byte"},
      {"... after a whole archive", {{"a.zep", joined(ARCHIVE, NO_COMPLETION_BYTE)}}, {"-t", "a.zep"}, 2,
       {{"a.zep", joined(ARCHIVE, NO_COMPLETION_BYTE)}}, "a.zep: decompression OK, the archive lacks its last byte"},
      {"... from standard input", {}, {"-d"}, 2, {}, "stdin: decompression OK, the archive lacks its last byte",
       stringOf(NO_COMPLETION_BYTE), bytesOf("AAA")},
      {"... and with it, none of that", {{"a.zep", joined(NO_COMPLETION_BYTE, Bytes{0})}}, {"-tv", "a.zep"}, 0,
       {{"a.zep", joined(NO_COMPLETION_BYTE, Bytes{0})}}, "a.zep: OK"},
      {"a file too short for the codes it announces is cut off, as zep-down finds", {{"a.zep", TOO_SHORT}},
       {"-d", "a.zep"}, 1, {{"a.zep", TOO_SHORT}}, "a.zep: Not a valid archive: it ends before its last code"},
      {"... but from standard input its length is not known: the absent branch comes first", {}, {"-d"}, 1, {},
       "stdin: Not a valid archive: a code leads to a missing branch", stringOf(TOO_SHORT), std::nullopt},
      {"-- ends the options", {{"-k", TEXT}}, {"--", "-k"}, 0, {{"-k.zep", ARCHIVE}}},
      {"options after the names", {{"a", TEXT}}, {"a", "-k"}, 0, {{"a", TEXT}, {"a.zep", ARCHIVE}}},
      {"-c compresses several files into one stream", {{"a", TEXT}, {"b", OTHER}}, {"-c", "a", "b"}, 0,
       {{"a", TEXT}, {"b", OTHER}}, "", "", joined(ARCHIVE, OTHER_ARCHIVE)},
      {"joined archives restore one after the other", {{"ab.zep", joined(ARCHIVE, OTHER_ARCHIVE)}}, {"-d", "ab.zep"},
       0, {{"ab", joined(TEXT, OTHER)}}},
      {"... to standard output", {{"ab.zep", joined(ARCHIVE, OTHER_ARCHIVE)}}, {"-dc", "ab.zep"}, 0,
       {{"ab.zep", joined(ARCHIVE, OTHER_ARCHIVE)}}, "", "", joined(TEXT, OTHER)},
      {"... from standard input", {}, {"-d"}, 0, {}, "", stringOf(joined(ARCHIVE, OTHER_ARCHIVE)), joined(TEXT, OTHER)},
      {"... and test", {{"ab.zep", joined(ARCHIVE, OTHER_ARCHIVE)}}, {"-tv", "ab.zep"}, 0,
       {{"ab.zep", joined(ARCHIVE, OTHER_ARCHIVE)}}, "ab.zep: OK"},
      {"bytes after the archive: restored, warned, kept", {{"a.zep", joined(ARCHIVE, bytesOf("garbage"))}},
       {"-d", "a.zep"}, 2, {{"a", TEXT}, {"a.zep", joined(ARCHIVE, bytesOf("garbage"))}},
       "zep: a.zep: decompression OK, 7 trailing bytes ignored"},
      {"... after joined archives, on standard input", {}, {"-d"}, 2, {},
       "stdin: decompression OK, 1 trailing byte ignored", stringOf(joined(joined(ARCHIVE, OTHER_ARCHIVE), Bytes{1})),
       joined(TEXT, OTHER)},
      {"... and -t tells them too", {{"a.zep", joined(ARCHIVE, bytesOf("garbage"))}}, {"-t", "a.zep"}, 2,
       {{"a.zep", joined(ARCHIVE, bytesOf("garbage"))}}, "a.zep: decompression OK, 7 trailing bytes ignored"},
      {"an archive cut off after another fails", {{"a.zep", joined(ARCHIVE, DAMAGED)}}, {"-d", "a.zep"}, 1,
       {{"a.zep", joined(ARCHIVE, DAMAGED)}}, "a.zep: Not a valid archive: it ends before its last code"},
      {"-d NAME restores NAME.zep", {{"a.zep", ARCHIVE}}, {"-d", "a"}, 0, {{"a", TEXT}}},
      {"-t NAME tests NAME.zep", {{"a.zep", ARCHIVE}}, {"-tv", "a"}, 0, {{"a.zep", ARCHIVE}}, "a.zep: OK"},
      {"NAME itself is taken when it is there", {{"a", TEXT}, {"a.zep", ARCHIVE}}, {"-d", "a"}, 2,
       {{"a", TEXT}, {"a.zep", ARCHIVE}}, "a: unknown suffix -- ignored"},
      {"-o - is standard output", {{"a", TEXT}}, {"-o", "-", "a"}, 0, {{"a", TEXT}}, "", "", ARCHIVE},
      {"... when restoring too", {{"a.zep", ARCHIVE}}, {"-d", "-o", "-", "a.zep"}, 0, {{"a.zep", ARCHIVE}}, "", "",
       TEXT},
      {"-o with several files is refused", {{"a", TEXT}, {"b", OTHER}}, {"-o", "x", "a", "b"}, 1,
       {{"a", TEXT}, {"b", OTHER}}, "-o names the output of one file only"},
      {"-t and -l together are refused", {{"a.zep", ARCHIVE}}, {"-t", "-l", "a.zep"}, 1, {{"a.zep", ARCHIVE}},
       "cannot be combined"},
      {"an unknown option", {{"a", TEXT}}, {"-x", "a"}, 1, {{"a", TEXT}}, "Try 'zep --help'"},
      {"-j needs a number", {{"a", TEXT}}, {"-j", "many", "a"}, 1, {{"a", TEXT}}, "-j needs a whole number"},
      {"the input is its own output", {{"a", TEXT}}, {"-f", "-o", "a", "a"}, 1, {{"a", TEXT}}, "a: is its own output"},
      {"-h", {}, {"-h"}, 0, {}, "", "", std::nullopt},
      {"-V", {}, {"--version"}, 0, {}, "", "", bytesOf("zep " ZEP_VERSION_STRING "\n")},
  };
  for (const GzipCase& c : cases) {
    // The checks below do not end the loop when they fail, so this label is what tells which row a
    // failure belongs to.
    SCOPED_TRACE(c.name);
    // Made inside the loop: with one directory for all rows, the files of one would turn up in the
    // next one's comparison, or block its outputs as already existing.
    TempDir dir;
    for (const auto& [name, bytes] : c.before) writeFile(dir.file(name), bytes);
    // The arguments are bare names such as "a", so the run is given the directory in which they
    // were just written.
    const ZepRun run = runZep(dir.path(), c.arguments, c.input, c.program);
    // The program's messages are attached to a failure, since they usually say why the status
    // differs.
    EXPECT_EQ(run.result.exitStatus, c.exitStatus) << run.result.output;
    EXPECT_EQ(filesIn(dir), c.after) << run.result.output;
    // An empty message is a demand for silence, not a check left out: a row that expects a warning
    // has to name part of it. The -q row relies on this, with status 2 and not a word printed.
    if (*c.message == '\0') {
      EXPECT_EQ(run.result.output, "");
    } else {
      // A part is enough, so a row may leave out the "zep: " in front or the end of a long
      // message.
      EXPECT_NE(run.result.output.find(c.message), std::string::npos) << run.result.output;
    }
    // Asks whether a value is present, not whether it has bytes: the default Bytes{} is present,
    // and so holds the run to writing nothing.
    if (c.standardOutput) {
      EXPECT_EQ(run.standardOutput, *c.standardOutput);
    }
  }
}

// Names are UTF-8 on every system, whatever the system's own code page, and
// a path may be longer than Windows' MAX_PATH: an archive written under
// such a name restores from it. The files are made and read by zep alone,
// so that the name is the one its arguments gave it.
TEST(ZepProgram, NamesInUtf8AndLongPaths) {
  TempDir dir;
  // Short enough for a single name on common file systems, which take up to 255 bytes; the length
  // has to come from the nesting.
  const std::string component(120, 'd');
  std::string deep = dir.path();
  // Three levels add 3 * (1 + 120) = 363 characters to the directory's own path, past the 260 of
  // MAX_PATH whatever that path is.
  for (int level = 0; level < 3; ++level) deep += "/" + component;
  // Windows makes a directory past MAX_PATH only under the \\?\ prefix,
  // where "/" is no separator.
  std::string made = deep;
  // Only the path used to make the directories is rewritten. zep gets `deep` with its forward
  // slashes and no prefix, so coping with the length is left to it.
  if (ON_WINDOWS) {
    std::replace(made.begin(), made.end(), '/', '\\');
    made = "\\\\?\\" + made;
  }
  // Makes all the missing levels at once; zep is only asked to create a file in a directory that
  // exists.
  std::filesystem::create_directories(made);
  // A non-ASCII name in a short path, a plain name in a long one, then both together, so a failure
  // shows which of the two is at fault. A hex escape takes in all the hex digits that follow it:
  // \xA9 ends here because "j" is not one, but a letter from a to f in its place would be
  // swallowed.
  const std::vector<std::string> names = {"d\xC3\xA9j\xC3\xA0-vu \xE2\x98\x83.zep", deep + "/f.zep",
                                          deep + "/\xE2\x98\x83.zep"};
  // The names share one directory, which works because they differ: -o does not overwrite, so a
  // repeated name would end in a warning status.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The text comes through standard input, so the name under trial is the only one the run is
    // given.
    const ZepRun written = runZep(dir.path(), {"-o", name}, stringOf(TEXT));
    EXPECT_EQ(written.result.exitStatus, 0) << written.result.output;
    // With -dc the restored bytes come back on standard output, and no second file name is needed.
    const ZepRun restored = runZep(dir.path(), {"-dc", name});
    EXPECT_EQ(restored.result.exitStatus, 0) << restored.result.output;
    EXPECT_EQ(restored.standardOutput, TEXT);
  }
}

// What an output takes over from its input on both systems: the
// modification time and whether the owner may write it (on Windows the
// read-only attribute; owner, group and the other bits are POSIX's).
TEST(ZepProgram, OutputsKeepTheTimeAndTheReadOnlyState) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool readOnly;
    std::vector<std::string> arguments;
    // The bare names of the file made beforehand and of the one the run should produce from it.
    const char* input;
    const char* output;
  };
  // Each row passes -k, alone or within -dk, because the input must still be there when its
  // permissions are restored at the end of the pass.
  const std::vector<Case> cases = {
      {"compressed, writable", false, {"-k", "a"}, "a", "a.zep"},
      {"compressed, read-only", true, {"-k", "a"}, "a", "a.zep"},
      {"restored, read-only", true, {"-dk", "a.zep"}, "a.zep", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.file(c.input);
    // The conversion to std::string makes this a comparison of text; two const char pointers would
    // be compared by address. The input "a" gets the plain text, "a.zep" the archive.
    writeFile(input, std::string(c.input) == "a" ? TEXT : ARCHIVE);
    // Whole seconds: both systems' file times hold them exactly.
    const fs::file_time_type when = fs::last_write_time(input) - std::chrono::hours(24 * 400);
    // Rounds down to a second. Going back 400 days first keeps the time far from the present, so
    // an output merely stamped when it was written cannot match by chance.
    const fs::file_time_type whole = std::chrono::floor<std::chrono::seconds>(when);
    fs::last_write_time(input, whole);
    // Removes the owner's write bit and leaves the other bits as they were.
    if (c.readOnly) fs::permissions(input, fs::perms::owner_write, fs::perm_options::remove);
    const ZepRun run = runZep(dir.path(), c.arguments);
    // ASSERT rather than EXPECT: after a failed run the output may not exist, and the file queries
    // below would throw. It leaves the whole function, so the rows after it are not run.
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.output;
    const std::string output = dir.file(c.output);
    // Exact equality, with no tolerance, is possible only because the time was cut to whole
    // seconds.
    EXPECT_EQ(fs::last_write_time(output), whole);
    const bool writable = (fs::status(output).permissions() & fs::perms::owner_write) != fs::perms::none;
    // Checked both ways: a read-only input must give a read-only output, and a writable one must
    // not.
    EXPECT_EQ(writable, !c.readOnly);
    // A read-only file is still one its directory lets go.
    fs::permissions(output, fs::perms::owner_write, fs::perm_options::add);
    // Both files get their write bit back before `dir` goes out of scope at the end of the pass;
    // for the writable row this changes nothing.
    fs::permissions(input, fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace
}  // namespace zep::test
