// SPDX-License-Identifier: MIT
// The public API of libzep: buffers and files make zep-up's archives and come
// back from them, every kind of damaged archive comes back as its Fault (with
// the words zep-down shows for it), the run's own faults (an empty, too long
// or changed input, a failed write, the cancel flag) are values too, and the
// observer hears figures that only grow, on the calling thread.
#include "zep/zep.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "format/archive_format.h"
#include "decode/archive_restore.h"
#include "encode/compression.h"
#include "api/fault_texts.h"
#include "common/memory_io.h"
#include "common/platform_file.h"
#include "tests/support/archive_builder.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/devices.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/test_files.h"
#include "tests/support/test_pipe.h"

namespace zep {
namespace {

using test::Bytes;

// A call's code as the stages' Fault, whose values are the same.
Fault faultOf(const Status& status) { return static_cast<Fault>(status.code); }
using test::TempDir;

using test::SampleInput;

Bytes compressed(const Bytes& input) {
  Bytes archive;
  const Status result = compressBuffer(input, archive);
  EXPECT_TRUE(result.ok()) << result.message();
  return archive;
}

// A descriptor opened as the library opens one (not inherited, bytes
// untranslated).
class Descriptor {
 public:
  Descriptor(const std::string& path, int flags) : fd_(platform::openFile(path.c_str(), flags, 0600)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { platform::closeFile(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(ZepApi, KnownArchivesByteForByte) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes archive;
  };
  const std::vector<Case> cases = {
      {"single 0x41", Bytes{0x41}, Bytes{0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x14}},
      {"0x41 0x42", Bytes{0x41, 0x42}, Bytes{0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x60, 0x14, 0x06, 0x0A, 0x85, 0x00}},
      {"three 0x41", Bytes{0x41, 0x41, 0x41}, Bytes{0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x17, 0x00}},
      {"ten bytes", test::bytesOf("aaaaabbc d"),
       Bytes{0x0A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x60, 0x16, 0x04, 0x11, 0xC0, 0x48,
             0x18, 0x66, 0x81, 0x00, 0x51, 0x9E, 0x04, 0x41, 0xC6, 0x93, 0x7D, 0x44, 0x80}},
  };
  for (const Case& c : cases) EXPECT_EQ(compressed(c.input), c.archive) << c.name;
}

TEST(ZepApi, BufferRoundTripsGiveZepUpsArchives) {
  for (const SampleInput& sample : test::sampleInputs()) {
    SCOPED_TRACE(sample.name);
    const Bytes archive = compressed(sample.input);
    EXPECT_EQ(archive, test::compressThroughFile(sample.input).archive) << "zep-up's core writes other bytes";
    Bytes restored;
    const Status result = restoreBuffer(archive, restored);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(restored, sample.input);
  }
}

TEST(ZepApi, FileRoundTripsMatchTheBufferOnes) {
  TempDir dir;
  for (const SampleInput& sample : test::sampleInputs()) {
    SCOPED_TRACE(sample.name);
    test::writeFile(dir.file("input"), sample.input);
    for (const int threads : {0, 1, 3}) {
      SCOPED_TRACE(threads);
      Options options;
      options.threads(threads);
      Info written;
      {
        Descriptor input(dir.file("input"), O_RDONLY);
        Descriptor archive(dir.file("archive"), O_WRONLY | O_CREAT | O_TRUNC);
        const Status result = compressFile(input.fd(), archive.fd(), &options, &written);
        ASSERT_TRUE(result.ok()) << result.message();
      }
      const Bytes archive = test::readFile(dir.file("archive"));
      EXPECT_EQ(archive, compressed(sample.input));
      EXPECT_EQ(written.original_size, static_cast<std::int64_t>(sample.input.size()));
      EXPECT_EQ(written.archive_bytes, static_cast<std::int64_t>(archive.size()));

      Info info;
      {
        Descriptor archiveIn(dir.file("archive"), O_RDONLY);
        Descriptor output(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
        const Status result = restoreFile(archiveIn.fd(), output.fd(), &options, &info);
        ASSERT_TRUE(result.ok()) << result.message();
      }
      EXPECT_EQ(test::readFile(dir.file("restored")), sample.input);
      // What the compression says it wrote is what the restore reads back.
      EXPECT_EQ(info.original_size, written.original_size);
      EXPECT_EQ(info.last_node, written.last_node);
      EXPECT_EQ(info.root_node, written.root_node);
      EXPECT_EQ(info.leaf_count, written.leaf_count);
      EXPECT_EQ(info.tree_depth, written.tree_depth);
      EXPECT_EQ(info.archive_bytes, written.archive_bytes);
    }
  }
}

// The archive goes to a pipe as well as to a file, and comes back from one.
TEST(ZepApi, PipesCarryArchivesBothWays) {
  TempDir dir;
  const Bytes input = test::text(700 * 1024, 4);
  test::writeFile(dir.file("input"), input);
  test::PipeEnds there = test::makePipe();
  Bytes received;
  std::thread reader([&] {
    std::uint8_t buffer[65536];
    for (std::size_t got = 1; got > 0;) {
      if (!there.reader.read(buffer, sizeof buffer, got)) break;
      received.insert(received.end(), buffer, buffer + got);
    }
    (void)there.reader.close();
  });
  Status result;
  {
    Descriptor in(dir.file("input"), O_RDONLY);
    result = compressFile(in.fd(), there.writer.fd());
    (void)there.writer.close();
  }
  reader.join();
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(received, compressed(input));

  test::PipeEnds back = test::makePipe();
  std::thread writer([&] {
    (void)back.writer.writeAll(received.data(), received.size());
    (void)back.writer.close();
  });
  Info info;
  {
    Descriptor out(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
    result = restoreFile(back.reader.fd(), out.fd(), {}, &info);
  }
  writer.join();
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(test::readFile(dir.file("restored")), input);
  EXPECT_EQ(info.archive_bytes, 0) << "a pipe's length is not known";
}

// A pipe with `bytes` written into it from a thread of its own; the read
// end is the caller's to use, and both ends close when it goes.
class FilledPipe {
 public:
  explicit FilledPipe(const Bytes& bytes) : ends_(test::makePipe()) {
    writer_ = std::thread([this, &bytes] {
      (void)ends_.writer.writeAll(bytes.data(), bytes.size());
      (void)ends_.writer.close();
    });
  }
  ~FilledPipe() {
    (void)ends_.reader.close();
    writer_.join();
  }
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;
  int fd() const { return ends_.reader.fd(); }
  File& reader() { return ends_.reader; }

 private:
  test::PipeEnds ends_;
  std::thread writer_;
};

// `cat a.zep b.zep ...`: every archive comes back in turn, from memory, a
// file and a pipe (where the decoders read ahead of the end of each one),
// and the lengths add up exactly. restoreFile still reads the first alone.
TEST(ZepApi, JoinedArchivesRestoreOneAfterAnother) {
  TempDir dir;
  Bytes joined;
  Bytes expected;
  std::int64_t archives = 0;
  for (const SampleInput& sample : test::sampleInputs()) {
    const Bytes archive = compressed(sample.input);
    joined.insert(joined.end(), archive.begin(), archive.end());
    expected.insert(expected.end(), sample.input.begin(), sample.input.end());
    ++archives;
  }
  test::writeFile(dir.file("joined"), joined);
  const auto check = [&](const Status& result, const Series& found) {
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(found.archives, archives);
    EXPECT_EQ(found.restored_bytes, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(found.archive_bytes, static_cast<std::int64_t>(joined.size()));
    EXPECT_EQ(found.trailing_bytes, 0);
  };
  {
    SCOPED_TRACE("buffer");
    Bytes restored;
    Series found;
    check(restoreArchives(joined, restored, {}, &found), found);
    EXPECT_TRUE(restored == expected);
  }
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    Options options;
    options.threads(threads);
    {
      SCOPED_TRACE("file");
      Series found;
      {
        Descriptor in(dir.file("joined"), O_RDONLY);
        Descriptor out(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
        check(restoreArchives(in.fd(), out.fd(), &options, &found), found);
      }
      EXPECT_TRUE(test::readFile(dir.file("restored")) == expected);
    }
    {
      SCOPED_TRACE("pipe");
      Series found;
      {
        FilledPipe pipe(joined);
        Descriptor out(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
        check(restoreArchives(pipe.fd(), out.fd(), &options, &found), found);
      }
      EXPECT_TRUE(test::readFile(dir.file("restored")) == expected);
    }
    {
      SCOPED_TRACE("test, from a pipe");
      Series found;
      FilledPipe pipe(joined);
      check(testArchives(pipe.fd(), &options, &found), found);
    }
  }
  Descriptor in(dir.file("joined"), O_RDONLY);
  Descriptor out(dir.file("first"), O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_TRUE(restoreFile(in.fd(), out.fd()).ok());
  EXPECT_EQ(test::readFile(dir.file("first")), test::sampleInputs()[0].input);
}

// What follows the last archive: bytes that make no header and tree are
// counted and the run succeeds; an archive whose header and tree pass but
// whose codes are cut or damaged fails with its fault; bytes that are no
// archive from the first byte on fail as restoreFile fails them. A last
// archive whose codes end on a byte may lack the whole zero byte after them,
// and its length is then the bytes it has, the lack told. Every byte of a
// run that succeeds is counted once, as an archive's or as trailing.
TEST(ZepApi, WhatFollowsTheLastArchive) {
  const Bytes first = compressed(test::text(25000, 5));
  const Bytes second = compressed(test::text(9000, 6));
  const Bytes codesEndOnAByte = compressed(Bytes{0x41, 0x41, 0x41});
  ASSERT_EQ(codesEndOnAByte.back(), 0) << "the completion bits are one whole byte";
  const Bytes noCompletionByte(codesEndOnAByte.begin(), codesEndOnAByte.end() - 1);
  const Bytes cutSecond(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2));
  Bytes badTree = test::headerBytes(100, 2, 0);  // three records that form no tree
  badTree.insert(badTree.end(), 20, 0xFF);
  // `archives`: the whole ones restored, in order.
  struct Case {
    const char* name;
    Bytes stream;
    Fault fault;
    std::vector<const Bytes*> archives;
    std::int64_t trailingBytes;
    bool lacksLastByte = false;
  };
  const auto then = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      // Transfer padding belongs to the archive: fewer than 128 bytes, all
      // zero or all end-of-file marks.
      {"one zero byte", then(first, Bytes(1, 0)), Fault::NONE, {&first}, 0},
      {"127 zero bytes", then(first, Bytes(127, 0)), Fault::NONE, {&first}, 0},
      {"127 end-of-file marks, after two archives", then(then(first, second), Bytes(127, 0x1A)), Fault::NONE,
       {&first, &second}, 0},
      {"128 zero bytes are more than a transfer block", then(first, Bytes(128, 0)), Fault::NONE, {&first}, 128},
      {"zeros and marks mixed", then(first, Bytes{0, 0x1A}), Fault::NONE, {&first}, 2},
      {"one byte that is neither", then(first, Bytes(1, 0x1B)), Fault::NONE, {&first}, 1},
      {"a block of zeros", then(first, Bytes(70000, 0)), Fault::NONE, {&first}, 70000},
      {"fewer bytes than a header", then(first, Bytes{1, 2, 3}), Fault::NONE, {&first}, 3},
      {"text", then(first, test::bytesOf("no archive here\n")), Fault::NONE, {&first}, 16},
      {"a header whose records are no tree", then(first, badTree), Fault::NONE, {&first}, 28},
      {"an archive, then text", then(then(first, second), test::bytesOf("tail")), Fault::NONE, {&first, &second}, 4},
      {"a cut-off archive", then(first, cutSecond), Fault::CUT_OFF, {&first}, 0},
      {"an archive without its completion byte", then(first, noCompletionByte), Fault::NONE,
       {&first, &noCompletionByte}, 0, true},
      {"only an archive without its completion byte", noCompletionByte, Fault::NONE, {&noCompletionByte}, 0, true},
      {"... and with it", codesEndOnAByte, Fault::NONE, {&codesEndOnAByte}, 0},
      {"no archive from the start", test::bytesOf("no archive here\n"), Fault::NODE_COUNT, {}, 0},
      {"nothing at all", Bytes{}, Fault::SHORT_HEADER, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes restored;
    Series found;
    EXPECT_EQ(faultOf(restoreArchives(c.stream, restored, {}, &found)), c.fault);
    EXPECT_EQ(found.archives, static_cast<std::int64_t>(c.archives.size()));
    EXPECT_EQ(found.trailing_bytes, c.trailingBytes);
    const auto given = static_cast<std::int64_t>(c.stream.size());
    if (c.fault == Fault::NONE) {
      EXPECT_EQ(found.archive_bytes + found.trailing_bytes, given);
      Bytes alone;
      for (const Bytes* archive : c.archives) {
        Bytes one;
        ASSERT_TRUE(restoreBuffer(*archive, one).ok());
        alone.insert(alone.end(), one.begin(), one.end());
      }
      EXPECT_EQ(restored, alone);
    }
    Series tested;
    ArchiveEnd end;
    FilledPipe pipe(c.stream);
    EXPECT_EQ(faultOf(testArchives(pipe.fd(), {}, &tested, &end)), c.fault) << "from a pipe";
    EXPECT_EQ(tested.archives, static_cast<std::int64_t>(c.archives.size())) << "from a pipe";
    EXPECT_EQ(tested.trailing_bytes, c.trailingBytes) << "from a pipe";
    EXPECT_EQ(end.input_bytes, tested.archive_bytes) << "from a pipe";
    if (c.fault == Fault::NONE) {
      EXPECT_EQ(tested.archive_bytes + tested.trailing_bytes, given) << "from a pipe";
      EXPECT_EQ(end.lacksLastByte(), c.lacksLastByte) << "from a pipe";
    }
  }
}

// Where the first archive of a buffer ends: zep_decompress_ex tells the
// bytes it took, so that a caller walks joined archives from one to the
// next; zep_read_info decodes no code and can only tell the buffer's length.
// The bytes restored are those of zep_decompress.
TEST(ZepApi, TheBufferRestoreTellsTheBytesItTook) {
  Bytes joined;
  std::vector<Bytes> inputs;
  const std::vector<SampleInput> samples = test::sampleInputs();
  for (const SampleInput& sample : samples) {
    inputs.push_back(sample.input);
    const Bytes archive = compressed(sample.input);
    joined.insert(joined.end(), archive.begin(), archive.end());
  }
  const Bytes tail = test::bytesOf("not an archive");
  joined.insert(joined.end(), tail.begin(), tail.end());
  std::size_t at = 0;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(samples[k].name);
    const ByteView rest(joined.data() + at, joined.size() - at);
    const Bytes alone = compressed(inputs[k]);
    Bytes restored;
    ArchiveEnd end;
    ASSERT_TRUE(restoreBuffer(rest, restored, end).ok());
    EXPECT_TRUE(restored == inputs[k]);
    EXPECT_EQ(end.input_bytes, static_cast<std::int64_t>(alone.size()));
    EXPECT_EQ(end.flags, 0u);
    Info info;
    ASSERT_TRUE(readArchiveInfo(rest, info).ok());
    EXPECT_EQ(info.archive_bytes, static_cast<std::int64_t>(rest.size)) << "the buffer's length, as documented";
    at += static_cast<std::size_t>(end.input_bytes);
  }
  EXPECT_EQ(Bytes(joined.begin() + static_cast<std::ptrdiff_t>(at), joined.end()), tail);

  // Without its completion byte: restored, the lack told, its length the
  // bytes it has.
  const Bytes whole = compressed(Bytes{0x41, 0x41, 0x41});
  const Bytes lacking(whole.begin(), whole.end() - 1);
  for (const Bytes* archive : {&whole, &lacking}) {
    Bytes restored;
    ArchiveEnd end;
    ASSERT_TRUE(restoreBuffer(*archive, restored, end).ok());
    EXPECT_EQ(restored, (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(end.input_bytes, static_cast<std::int64_t>(archive->size()));
    EXPECT_EQ(end.lacksLastByte(), archive == &lacking);
  }

  // A fault leaves `end` as it was; room too small is asked for as before.
  zep_archive_end untouched{};
  untouched.struct_size = sizeof untouched;
  untouched.input_bytes = -5;
  std::size_t size = 0;
  const Bytes cutOff(whole.begin(), whole.end() - 2);
  Bytes room(16);
  EXPECT_EQ(zep_decompress_ex(cutOff.data(), cutOff.size(), room.data(), room.size(), &size, &untouched, nullptr),
            ZEP_FAULT_CUT_OFF);
  EXPECT_EQ(untouched.input_bytes, -5);
  EXPECT_EQ(zep_decompress_ex(whole.data(), whole.size(), room.data(), 2, &size, &untouched, nullptr),
            ZEP_FAULT_DST_TOO_SMALL);
  EXPECT_EQ(size, 3u);
}

// The series' calls from a file: what zep -d and -t are told.
TEST(ZepApi, TheSeriesCallsTellWhereTheArchivesEnd) {
  TempDir dir;
  const Bytes whole = compressed(Bytes{0x41, 0x41, 0x41});
  const Bytes first = compressed(test::text(25000, 5));
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t archiveBytes;
    bool lacksLastByte;
  };
  Bytes lacking = first;
  lacking.insert(lacking.end(), whole.begin(), whole.end() - 1);
  Bytes trailing = first;
  trailing.insert(trailing.end(), whole.begin(), whole.end());
  trailing.push_back('x');
  const std::vector<Case> cases = {
      {"the last lacks its last byte", lacking, static_cast<std::int64_t>(lacking.size()), true},
      {"trailing bytes are not the archives'", trailing, static_cast<std::int64_t>(trailing.size() - 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(dir.file("archives"), c.file);
    for (const bool testOnly : {false, true}) {
      SCOPED_TRACE(testOnly ? "test" : "restore");
      Descriptor in(dir.file("archives"), O_RDONLY);
      Descriptor out(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
      Series found;
      ArchiveEnd end;
      const Status done =
          testOnly ? testArchives(in.fd(), nullptr, &found, &end) : restoreArchives(in.fd(), out.fd(), nullptr, &found, &end);
      ASSERT_TRUE(done.ok()) << done.message();
      EXPECT_EQ(found.archives, 2);
      EXPECT_EQ(end.input_bytes, c.archiveBytes);
      EXPECT_EQ(end.lacksLastByte(), c.lacksLastByte);
    }
  }
}

// An archive whose header announces more codes than its bytes can hold is
// cut off, though its first code walks into an absent branch: wherever the
// length is known (a buffer, a plain file) that is found before decoding,
// by one archive's restore and by a series' alike, and for an archive that
// follows another as well; from a pipe the decoding meets the absent branch
// first, again alike.
TEST(ZepApi, AnArchiveTooShortForItsCodesIsCutOffWhereverItsLengthIsKnown) {
  const Bytes shortOne =
      test::archiveOf(1000, 1, 0, {test::innerRecord(1, test::ABSENT), test::leafRecord(65)}, "000");
  Bytes afterAnother = compressed(test::text(3000, 7));
  const auto firstBytes = static_cast<std::int64_t>(afterAnother.size());
  afterAnother.insert(afterAnother.end(), shortOne.begin(), shortOne.end());
  TempDir dir;
  for (const auto& streamCase :
       {std::tuple{"alone", shortOne, std::int64_t{0}}, std::tuple{"after another", afterAnother, std::int64_t{1}}}) {
    // A reference of its own for the lambdas below: clang 14 does not let
    // a lambda capture a structured binding.
    const auto& [name, streamBytes, archivesBefore] = streamCase;
    const Bytes& stream = streamBytes;
    SCOPED_TRACE(name);
    test::writeFile(dir.file("archives"), stream);
    struct Way {
      const char* name;
      std::function<Status(Series&)> run;
      Fault fault;
      bool series;
    };
    const std::vector<Way> ways = {
        {"buffer", [&](Series&) { Bytes out; return restoreBuffer(stream, out); }, Fault::CUT_OFF, false},
        {"buffer series", [&](Series& found) { Bytes out; return restoreArchives(stream, out, {}, &found); },
         Fault::CUT_OFF, true},
        {"file", [&](Series&) { Descriptor in(dir.file("archives"), O_RDONLY); return testArchive(in.fd()); },
         Fault::CUT_OFF, false},
        {"file series",
         [&](Series& found) { Descriptor in(dir.file("archives"), O_RDONLY); return testArchives(in.fd(), {}, &found); },
         Fault::CUT_OFF, true},
        {"pipe", [&](Series&) { FilledPipe pipe(stream); return testArchive(pipe.fd()); }, Fault::ABSENT_CHILD, false},
        {"pipe series", [&](Series& found) { FilledPipe pipe(stream); return testArchives(pipe.fd(), {}, &found); },
         Fault::ABSENT_CHILD, true},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      // Only the first archive of a stream is a single restore's.
      if (!way.series && archivesBefore > 0) continue;
      Series found;
      EXPECT_EQ(faultOf(way.run(found)), way.fault);
      if (way.series) {
        EXPECT_EQ(found.archives, archivesBefore);
        EXPECT_EQ(found.archive_bytes, archivesBefore > 0 ? firstBytes : 0);
      }
    }
  }
  Info info;
  EXPECT_EQ(faultOf(readArchiveInfo(shortOne, info)), Fault::CUT_OFF);
}

TEST(ZepApi, ArchiveInfoSaysWhatHeaderAndTreeSay) {
  struct Case {
    const char* name;
    Bytes input;
    std::int16_t lastNode;
    int leafCount;
    int treeDepth;
  };
  const std::vector<Case> cases = {
      {"one value: a root with one child", Bytes(70000, 'x'), 1, 1, 1},
      {"two values", Bytes{1, 2, 2}, 2, 2, 1},
      {"every value, equal counts", test::everyValue(1, 7), 510, 256, 8},
      {"Fibonacci chain of 30 values", test::fibonacciBytes(30), 58, 30, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes archive = compressed(c.input);
    Info info;
    const Status result = readArchiveInfo(archive, info);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(info.original_size, static_cast<std::int32_t>(c.input.size()));
    EXPECT_EQ(info.last_node, c.lastNode);
    EXPECT_EQ(info.root_node, static_cast<std::int16_t>(archive[6] | archive[7] << 8));
    EXPECT_EQ(info.leaf_count, c.leafCount);
    EXPECT_EQ(info.tree_depth, c.treeDepth);
    EXPECT_EQ(info.archive_bytes, static_cast<std::int64_t>(archive.size()));
  }
}

TEST(ZepApi, ArchiveInfoOfADescriptorCountsFromItsPosition) {
  TempDir dir;
  const Bytes archive = compressed(test::text(5000, 5));
  Bytes padded(100 + archive.size(), 0xEE);
  std::copy(archive.begin(), archive.end(), padded.begin() + 100);
  test::writeFile(dir.file("padded"), padded);
  Descriptor in(dir.file("padded"), O_RDONLY);
  Bytes skipped(100);
  File position(in.fd(), "padded");
  std::size_t got = 0;
  ASSERT_TRUE(position.read(skipped.data(), skipped.size(), got));
  ASSERT_EQ(got, skipped.size());
  (void)position.release();
  Info info;
  ASSERT_TRUE(readArchiveInfo(in.fd(), info).ok());
  EXPECT_EQ(info.original_size, 5000);
  EXPECT_EQ(info.archive_bytes, static_cast<std::int64_t>(archive.size()));
}

Bytes cut(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

Bytes withHeaderField(Bytes bytes, std::size_t offset, std::int32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

TEST(ZepApi, EveryDamageComesBackAsItsFault) {
  TempDir dir;
  for (const test::DamagedArchive& damage : test::damagedArchives()) {
    SCOPED_TRACE(damage.name);
    Bytes restored;
    EXPECT_EQ(faultOf(restoreBuffer(damage.bytes, restored)), damage.fault);

    test::writeFile(dir.file("damaged"), damage.bytes);
    {
      Descriptor in(dir.file("damaged"), O_RDONLY);
      Descriptor out(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
      EXPECT_EQ(faultOf(restoreFile(in.fd(), out.fd())), damage.fault);
    }
    {
      Descriptor in(dir.file("damaged"), O_RDONLY);
      EXPECT_EQ(faultOf(testArchive(in.fd())), damage.fault);
    }
    Info info;
    EXPECT_EQ(faultOf(readArchiveInfo(damage.bytes, info)), damage.seenBeforeDecoding ? damage.fault : Fault::NONE);
    {
      Descriptor in(dir.file("damaged"), O_RDONLY);
      EXPECT_EQ(faultOf(readArchiveInfo(in.fd(), info)), damage.seenBeforeDecoding ? damage.fault : Fault::NONE);
    }
  }
}

// What the decoding alone (without the length check) makes of an archive.
Fault decodedFault(const Bytes& archive) {
  MemorySource source(archive);
  MemorySink sink;
  return restoreArchive(source, sink).fault;
}

// Every cut of zep-up's archives, against the decoding: an archive whose
// length cannot hold its records and a code for every byte it announces is
// refused as cut before it is decoded (by readArchiveInfo as well, when the
// length is known), and the check never refuses one that decodes. Where
// every code is equally long it refuses exactly the cuts the decoding
// refuses: the bound is the decoding's own, to the bit, with or without the
// completion byte.
TEST(ZepApi, AnArchiveTooShortForWhatItAnnouncesIsRefusedAsCut) {
  struct CutSample {
    std::string name;
    Bytes input;
    bool codesEquallyLong;
  };
  std::vector<CutSample> samples;
  // Two values of 1-bit codes, every byte one bit: records and codes of
  // 39 + n bits, so that n runs through every bit of the last byte.
  for (std::size_t n = 2; n <= 17; ++n) {
    Bytes input(n, 'a');
    input[n / 2] = 'b';
    samples.push_back({"two values, " + std::to_string(n) + " bytes", input, true});
  }
  samples.push_back({"one value", Bytes(5, 0x41), true});
  samples.push_back({"every value, 8-bit codes", test::everyValue(3, 7), true});
  samples.push_back({"text", test::text(3000, 4), false});
  samples.push_back({"skewed", test::skewedOver(2000, 6, 12), false});
  TempDir dir;
  for (const CutSample& sample : samples) {
    SCOPED_TRACE(sample.name);
    const Bytes archive = compressed(sample.input);
    int refusedByLength = 0;
    for (std::size_t length = HEADER_BYTES; length <= archive.size(); ++length) {
      SCOPED_TRACE(std::to_string(length) + " of " + std::to_string(archive.size()) + " bytes");
      const Bytes part = cut(archive, length);
      const Fault decoded = decodedFault(part);
      Info info;
      const Fault listed = faultOf(readArchiveInfo(part, info));
      Bytes restored;
      EXPECT_EQ(faultOf(restoreBuffer(part, restored)), decoded);
      EXPECT_EQ(restored, decoded == Fault::NONE ? sample.input : Bytes());
      if (listed == Fault::NONE) {
        if (sample.codesEquallyLong) {
          EXPECT_EQ(decoded, Fault::NONE) << "long enough for equal codes decodes";
        }
        continue;
      }
      EXPECT_EQ(listed, decoded) << "refused only what the decoding refuses";
      ++refusedByLength;
      test::writeFile(dir.file("cut"), part);
      Descriptor in(dir.file("cut"), O_RDONLY);
      EXPECT_EQ(faultOf(readArchiveInfo(in.fd(), info)), listed);
    }
    EXPECT_GT(refusedByLength, 0);
  }
}

TEST(ZepApi, AnArchiveAtTheTightestLengthIsRestored) {
  // Records of 39 bits and n one-bit codes, packed without a completion byte:
  // the shortest archive that holds them. One byte less is cut.
  for (std::int32_t n = 1; n <= 16; ++n) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    test::StreamBits bits;
    test::appendRecords(bits, {test::innerRecord(1, 2), test::leafRecord('a'), test::leafRecord('b')});
    ASSERT_EQ(bits.size(), 39u);
    Bytes expected;
    for (std::int32_t k = 0; k < n; ++k) {
      bits.bit(k % 3 == 0);
      expected.push_back(k % 3 == 0 ? 'a' : 'b');
    }
    Bytes archive = test::headerBytes(n, 2, 0);
    const Bytes stream = bits.packedOnly();
    archive.insert(archive.end(), stream.begin(), stream.end());
    ASSERT_EQ(archive.size(), HEADER_BYTES + (39 + static_cast<std::size_t>(n) + 7) / 8);
    Info info;
    EXPECT_TRUE(readArchiveInfo(archive, info).ok());
    Bytes restored;
    EXPECT_TRUE(restoreBuffer(archive, restored).ok());
    EXPECT_EQ(restored, expected);
    archive.pop_back();
    EXPECT_EQ(faultOf(readArchiveInfo(archive, info)), Fault::CUT_OFF);
    EXPECT_EQ(faultOf(restoreBuffer(archive, restored)), Fault::CUT_OFF);
  }
}

TEST(ZepApi, AHeaderAnnouncingMoreThanTheCodesHoldIsRefusedWhereTheLengthIsKnown) {
  const Bytes good = compressed(test::text(20000, 9));
  TempDir dir;
  // Each byte costs one bit at the least: one byte more than the archive
  // has bits, and the most a header may announce.
  ASSERT_LT(good.size(), 65536u) << "the archive fits a pipe's buffer";
  const auto bitsInArchive = static_cast<std::int32_t>(good.size() * 8);
  for (const std::int32_t announced : {bitsInArchive + 1, static_cast<std::int32_t>(MAX_INPUT_BYTES)}) {
    SCOPED_TRACE(announced);
    const Bytes archive = withHeaderField(good, 0, announced, 4);
    Info info;
    EXPECT_EQ(faultOf(readArchiveInfo(archive, info)), Fault::CUT_OFF);
    Bytes restored;
    EXPECT_EQ(faultOf(restoreBuffer(archive, restored)), Fault::CUT_OFF);
    test::writeFile(dir.file("archive"), archive);
    {
      Descriptor in(dir.file("archive"), O_RDONLY);
      EXPECT_EQ(faultOf(readArchiveInfo(in.fd(), info)), Fault::CUT_OFF);
    }
    {
      Descriptor in(dir.file("archive"), O_RDONLY);
      EXPECT_EQ(faultOf(testArchive(in.fd())), Fault::CUT_OFF);
    }
    // From a pipe the length is not known: the header and records are all
    // there is to read, and they are sound.
    test::PipeEnds pipe = test::makePipe();
    ASSERT_TRUE(pipe.writer.writeAll(archive.data(), archive.size()));
    ASSERT_TRUE(pipe.writer.close());
    EXPECT_TRUE(readArchiveInfo(pipe.reader.fd(), info).ok());
    EXPECT_EQ(info.original_size, announced);
  }
}

// The message of each fault is the line zep-down refuses the same file with.
TEST(ZepApi, FaultMessagesAreZepDownsWords) {
  TempDir dir;
  for (const test::DamagedArchive& damage : test::damagedArchives()) {
    SCOPED_TRACE(damage.name);
    EXPECT_EQ(faultMessage(damage.fault), damage.message);
    test::writeFile(dir.file("DAMAGED.ZEP"), damage.bytes);
    test::ProgramRun run;
    run.arguments = {"DAMAGED.ZEP"};
    run.directory = dir.path();
    const test::ProgramResult shown = test::runProgram(ZEP_DOWN, run);
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_NE(shown.output.find(std::string(faultMessage(damage.fault))), std::string::npos) << shown.output;
  }
}

TEST(ZepApi, InputsThatCannotBeCompressed) {
  TempDir dir;
  Bytes archive{1, 2, 3};
  EXPECT_EQ(faultOf(compressBuffer({}, archive)), Fault::INPUT_EMPTY);
  EXPECT_TRUE(archive.empty()) << "a refused compression leaves no bytes";

  struct Case {
    const char* name;
    std::int64_t length;
    Fault fault;
  };
  // Sparse files: the length alone decides, before a byte is read.
  const std::vector<Case> cases = {
      {"empty", 0, Fault::INPUT_EMPTY},
      {"one byte past the limit", std::int64_t{MAX_INPUT_BYTES} + 1, Fault::INPUT_TOO_LONG},
      // More than a 32-bit offset holds: the format's limit, not the machine's.
      {"3 GiB", std::int64_t{3} << 30, Fault::INPUT_TOO_LONG},
      {"past 4 GiB", (std::int64_t{1} << 32) + 1, Fault::INPUT_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Descriptor make(dir.file("input"), O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_TRUE(test::setFileLength(make.fd(), c.length));
    }
    Descriptor input(dir.file("input"), O_RDONLY);
    Descriptor out(dir.file("archive"), O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(faultOf(compressFile(input.fd(), out.fd())), c.fault);
    EXPECT_EQ(test::readFile(dir.file("archive")).size(), 0u) << "nothing written";
  }

  // A pipe or a device has no length and cannot be read twice: it is no
  // empty file, and nothing of it is read.
  const Bytes text = test::bytesOf("bytes that wait in the pipe");
  FilledPipe pipe(text);
  Descriptor device(test::readableDevice(), O_RDONLY);
  for (const int fd : {pipe.fd(), device.fd()}) {
    Descriptor out(dir.file("archive"), O_WRONLY | O_CREAT | O_TRUNC);
    const Status refused = compressFile(fd, out.fd());
    EXPECT_EQ(refused.code, ZEP_FAULT_NOT_REGULAR_FILE);
    EXPECT_STREQ(refused.message(), "Not a regular file: compress it from memory or with the two-pass calls");
    EXPECT_EQ(test::readFile(dir.file("archive")).size(), 0u) << "nothing written";
  }
  Bytes left(text.size());
  std::size_t got = 0;
  EXPECT_TRUE(pipe.reader().read(left.data(), left.size(), got));
  EXPECT_EQ(got, text.size());
  EXPECT_EQ(left, text) << "the pipe was not read";
}

// The changed-file check on the fast path: counted as one text, coded as
// another of the same length.
TEST(ZepApi, InputChangedBetweenThePassesIsRefused) {
  TempDir dir;
  const Bytes counted = test::skewedOver(700 * 1024, 6, 12);
  Bytes changed = counted;
  for (std::size_t i = 0; i < changed.size(); i += 97) changed[i] = 11;  // a rare value: a long code
  test::writeFile(dir.file("input"), counted);

  struct Changer : ProgressListener {
    std::string path;
    Bytes replacement;
    std::int64_t length = 0;
    bool done = false;
    void counted(std::int64_t bytes) override {
      if (bytes == length && !done) {
        test::writeFile(path, replacement);
        done = true;
      }
    }
  } changer;
  changer.path = dir.file("input");
  changer.replacement = changed;
  changer.length = static_cast<std::int64_t>(counted.size());
  Options options;
  options.listener(&changer);
  Descriptor input(dir.file("input"), O_RDONLY);
  Descriptor out(dir.file("archive"), O_WRONLY | O_CREAT | O_TRUNC);
  EXPECT_EQ(faultOf(compressFile(input.fd(), out.fd(), &options)), Fault::INPUT_CHANGED);
  EXPECT_TRUE(changer.done);
}

// The tree check of the coders, as a value: counts that grow like the
// Fibonacci numbers over 43 values would need a 42nd code bit. (The file
// itself would be a gigabyte; the counts are put in the table directly.)
TEST(ZepApi, TreeTooDeepIsItsOwnFault) {
  CodeBook book;
  initNodeTable(book.nodes);
  std::int64_t previous = 1;
  std::int64_t current = 1;
  for (int v = 0; v < 43; ++v) {
    book.nodes.weight[static_cast<std::size_t>(2 * v)] = static_cast<std::int32_t>(COUNT_BIAS + previous);
    book.nodes.byteCount[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(COUNT_BIAS + previous);
    const std::int64_t next = previous + current;
    previous = current;
    current = next;
  }
  collectActive(book.nodes);
  std::int16_t root = 0;
  EXPECT_EQ(prepareCodes(book, root), Fault::TREE_TOO_DEEP) << "a 42-level tree was accepted";
}

// Each failure names the errno of the system call that failed. A system
// without a device that is always full, or whose C runtime opens no
// directory, skips those cases after the rest.
TEST(ZepApi, FailedWritesNameTheirErrno) {
  TempDir dir;
  const Bytes input = test::text(200000, 7);
  test::writeFile(dir.file("input"), input);
  test::writeFile(dir.file("archive"), compressed(input));
  std::string notHere;
  {
    // A descriptor open for reading only: the errno is the write's own
    // (EBADF on a POSIX system, EACCES on Windows).
    Descriptor in(dir.file("input"), O_RDONLY);
    Descriptor readOnly(dir.file("archive"), O_RDONLY);
    const std::uint8_t byte = 0;
    ASSERT_LT(platform::writeSome(readOnly.fd(), &byte, 1), 0);
    const int refusal = errno;
    const Status result = compressFile(in.fd(), readOnly.fd());
    EXPECT_EQ(faultOf(result), Fault::IO);
    EXPECT_EQ(result.error, refusal);
    EXPECT_NE(refusal, 0);
  }
  std::string whyNot;
  if (const std::optional<std::string> fullDevice = test::alwaysFullDevice(whyNot)) {
    Descriptor full(*fullDevice, O_WRONLY);
    {
      Descriptor in(dir.file("input"), O_RDONLY);
      const Status result = compressFile(in.fd(), full.fd());
      EXPECT_EQ(faultOf(result), Fault::IO);
      EXPECT_EQ(result.error, ENOSPC);
    }
    {
      Descriptor in(dir.file("archive"), O_RDONLY);
      const Status result = restoreFile(in.fd(), full.fd());
      EXPECT_EQ(faultOf(result), Fault::IO);
      EXPECT_EQ(result.error, ENOSPC);
    }
  } else {
    notHere += whyNot + "; ";
  }
  if (const int directoryFd = test::openDirectory(dir.path(), whyNot); directoryFd >= 0) {
    Descriptor directory(directoryFd);
    Descriptor out(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
    const Status result = compressFile(directory.fd(), out.fd());
    EXPECT_EQ(faultOf(result), Fault::IO);
    EXPECT_EQ(result.error, EISDIR);
  } else {
    notHere += whyNot;
  }
  if (!notHere.empty()) GTEST_SKIP() << "the other cases passed; left out here: " << notHere;
}

// Records what it hears, and stops the run at a chosen call: by raising the
// options' cancel flag, or (`byAnswer`) by asking to stop in its answer.
struct Recorder : ProgressListener {
  std::vector<std::int64_t> countedFigures;
  std::vector<std::pair<std::int64_t, std::int64_t>> codedFigures;
  std::vector<std::int64_t> restoredFigures;
  std::thread::id caller = std::this_thread::get_id();
  bool otherThread = false;
  zep_options* cancel = nullptr;
  bool byAnswer = false;
  int cancelAtCall = -1;
  int calls = 0;
  bool stopAsked = false;

  void heard() {
    if (std::this_thread::get_id() != caller) otherThread = true;
    if (++calls != cancelAtCall) return;
    if (byAnswer) {
      stopAsked = true;
    } else {
      zep_options_cancel(cancel);
    }
  }
  bool wantsStop() override { return stopAsked; }
  void counted(std::int64_t bytes) override {
    countedFigures.push_back(bytes);
    heard();
  }
  void coded(std::int64_t bytes, std::int64_t archiveBytes) override {
    codedFigures.emplace_back(bytes, archiveBytes);
    heard();
  }
  void restored(std::int64_t bytes) override {
    restoredFigures.push_back(bytes);
    heard();
  }
};

template <typename Figure>
bool onlyGrows(const std::vector<Figure>& figures) {
  for (std::size_t i = 1; i < figures.size(); ++i) {
    if (figures[i] < figures[i - 1]) return false;
  }
  return true;
}

TEST(ZepApi, ObserverHearsGrowingFiguresOnTheCallingThread) {
  TempDir dir;
  const Bytes input = test::text(3 * 1024 * 1024 + 5, 8);
  test::writeFile(dir.file("input"), input);
  const auto length = static_cast<std::int64_t>(input.size());
  const Bytes archive = compressed(input);
  const auto archiveLength = static_cast<std::int64_t>(archive.size());

  struct Way {
    const char* name;
    bool file;
  };
  for (const Way way : {Way{"file", true}, Way{"buffer", false}}) {
    SCOPED_TRACE(way.name);
    Recorder recorder;
    Options options;
    options.listener(&recorder);
    // On one thread, so that the counting is heard at every chunk (workers
    // may count a few megabytes between two looks).
    options.threads(1);
    if (way.file) {
      Descriptor in(dir.file("input"), O_RDONLY);
      Descriptor out(dir.file("archive"), O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_TRUE(compressFile(in.fd(), out.fd(), &options).ok());
    } else {
      Bytes made;
      ASSERT_TRUE(compressBuffer(input, made, &options).ok());
    }
    EXPECT_FALSE(recorder.otherThread);
    ASSERT_GT(recorder.countedFigures.size(), 2u) << "the counting is heard while it goes";
    ASSERT_GT(recorder.codedFigures.size(), 2u) << "the coding is heard while it goes";
    EXPECT_TRUE(onlyGrows(recorder.countedFigures));
    EXPECT_TRUE(onlyGrows(recorder.codedFigures));
    EXPECT_LE(recorder.countedFigures.back(), length);
    EXPECT_GE(recorder.countedFigures.back(), length - 10000) << "heard up to the last block at least";
    EXPECT_EQ(recorder.codedFigures.back(), std::make_pair(length, archiveLength));
    // Part way, the archive so far is about the share of the input coded.
    const auto [middleBytes, middleArchive] = recorder.codedFigures[recorder.codedFigures.size() / 2];
    EXPECT_NEAR(static_cast<double>(middleArchive) / archiveLength, static_cast<double>(middleBytes) / length, 0.02);
  }

  test::writeFile(dir.file("archive"), archive);
  for (const bool toFile : {true, false}) {
    Recorder recorder;
    Options options;
    options.listener(&recorder);
    if (toFile) {
      Descriptor in(dir.file("archive"), O_RDONLY);
      Descriptor out(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_TRUE(restoreFile(in.fd(), out.fd(), &options).ok());
    } else {
      Descriptor in(dir.file("archive"), O_RDONLY);
      ASSERT_TRUE(testArchive(in.fd(), &options).ok());
    }
    EXPECT_FALSE(recorder.otherThread);
    ASSERT_GT(recorder.restoredFigures.size(), 10u);
    EXPECT_TRUE(onlyGrows(recorder.restoredFigures));
    EXPECT_EQ(recorder.restoredFigures.back(), length);
  }

  // Archives one after another: the figures go on growing over all of them.
  Bytes twice = archive;
  twice.insert(twice.end(), archive.begin(), archive.end());
  Recorder recorder;
  Options options;
  options.listener(&recorder);
  Bytes restored;
  ASSERT_TRUE(restoreArchives(twice, restored, &options).ok());
  EXPECT_FALSE(recorder.otherThread);
  EXPECT_TRUE(onlyGrows(recorder.restoredFigures));
  EXPECT_GT(recorder.restoredFigures[recorder.restoredFigures.size() - 2], length) << "heard within the second";
  EXPECT_EQ(recorder.restoredFigures.back(), 2 * length);
}

TEST(ZepApi, CancelFlagStopsEveryKindOfRun) {
  TempDir dir;
  const Bytes input = test::text(3 * 1024 * 1024, 9);
  test::writeFile(dir.file("input"), input);
  const Bytes archive = compressed(input);
  test::writeFile(dir.file("archive"), archive);

  // Raised before the start, raised by the listener part way, and asked for
  // in the listener's answer.
  struct Stop {
    int atCall;
    bool byAnswer;
  };
  for (const Stop stop : {Stop{0, false}, Stop{1, false}, Stop{3, false}, Stop{1, true}, Stop{3, true}}) {
    SCOPED_TRACE(std::to_string(stop.atCall) + (stop.byAnswer ? " by the answer" : " by the flag"));
    std::vector<std::unique_ptr<Options>> made;
    const auto options = [&](Recorder& recorder) {
      made.push_back(std::make_unique<Options>());
      Options& these = *made.back();
      these.listener(&recorder);
      if (stop.atCall == 0) these.cancel();
      recorder.cancel = these.get();
      recorder.cancelAtCall = stop.atCall;
      recorder.byAnswer = stop.byAnswer;
      return made.back().get();
    };
    {
      Recorder recorder;
      Descriptor in(dir.file("input"), O_RDONLY);
      Descriptor out(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
      EXPECT_EQ(faultOf(compressFile(in.fd(), out.fd(), options(recorder))), Fault::CANCELLED);
      EXPECT_LT(test::readFile(dir.file("out")).size(), archive.size() / 4) << "stopped long before the end";
    }
    {
      Recorder recorder;
      Bytes archiveMade;
      EXPECT_EQ(faultOf(compressBuffer(input, archiveMade, options(recorder))), Fault::CANCELLED);
    }
    {
      Recorder recorder;
      Descriptor in(dir.file("archive"), O_RDONLY);
      Descriptor out(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
      EXPECT_EQ(faultOf(restoreFile(in.fd(), out.fd(), options(recorder))), Fault::CANCELLED);
      EXPECT_LT(test::readFile(dir.file("restored")).size(), input.size());
    }
    {
      Recorder recorder;
      Descriptor in(dir.file("archive"), O_RDONLY);
      EXPECT_EQ(faultOf(testArchive(in.fd(), options(recorder))), Fault::CANCELLED);
    }
  }
}

TEST(ZepApi, VersionIsTheProjects) { EXPECT_EQ(version(), "3.1.0"); }

}  // namespace
}  // namespace zep
