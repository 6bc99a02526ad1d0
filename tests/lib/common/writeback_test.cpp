// SPDX-License-Identifier: MIT
// Writeback as a run option: with RunOptions::startWriteback the library's
// file sink starts the disk writes of a file output window by window, from
// the position the output was at, and without it (or into a pipe) starts
// none; the bytes are the same either way. A sink's starter says how many
// starts it asked for and whether the system refused one; what the starts
// do is seen in the file's dirty pages, which they hand to the disk.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/writeback.h"
#include "tests/support/dirty_pages.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "tests/support/test_pipe.h"
#include "zep/zep.hpp"

namespace zep {
namespace {

using test::Bytes;
using test::TempDir;

constexpr std::int64_t WINDOW = WritebackStarter::WINDOW_BYTES;

File opened(const std::string& path, int flags) {
  File file;
  const Result result = File::open(path, flags, file, 0600);
  if (!result) ADD_FAILURE() << path << ": errno " << result.error;
  return file;
}

// Writes `total` bytes through a sink in pieces of `piece` bytes.
void writeThrough(FileSink& sink, std::int64_t total, std::size_t piece) {
  const std::vector<std::uint8_t> bytes(piece, 0x5a);
  for (std::int64_t done = 0; done < total; done += static_cast<std::int64_t>(piece)) {
    sink.writeAll(bytes.data(), piece);
  }
  EXPECT_EQ(sink.error(), 0);
}

// What is left dirty of an output whose writes were started window by
// window: less than a window and the last write, which may run over the
// window's end. Two windows is far above that and far below the inputs of
// three and more.
constexpr std::int64_t MOST_LEFT_DIRTY = 2 * WINDOW;

// Where the system has no call that starts writes (Windows), none is made,
// and the bytes are all written all the same.
TEST(Writeback, TheFileSinkStartsOnceAWindowIsWritten) {
  struct Case {
    const char* name;
    bool startWriteback;
    std::int64_t total;
    std::size_t piece;
    std::int64_t starts;
  };
  const Case cases[] = {
      {"asked, a MiB at a time", true, 9 * WINDOW / 4, 1 << 20, 2},
      {"asked, short of a window", true, WINDOW - 4096, 4096, 0},
      {"asked, exactly a window", true, WINDOW, 1 << 16, 1},
      {"asked, pieces larger than a window", true, 3 * WINDOW, static_cast<std::size_t>(3 * WINDOW / 2), 2},
      {"not asked", false, 3 * WINDOW, 1 << 20, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file = opened(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
    FileSink sink(file, c.startWriteback);
    writeThrough(sink, c.total, c.piece);
    EXPECT_EQ(sink.writeback().starts(), WritebackStarter::systemStartsWrites() ? c.starts : 0);
    // A start the system refused (a wrong descriptor, a stretch it cannot
    // take) would leave the writes to the sync.
    EXPECT_EQ(sink.writeback().firstError(), 0) << std::strerror(sink.writeback().firstError());
    EXPECT_EQ(static_cast<std::int64_t>(test::readFile(dir.file("out")).size()), c.total);
  }
}

// A pipe has no position to start writes at: it is written as without the
// option.
TEST(Writeback, APipeIsWrittenWithoutStarts) {
  test::PipeEnds pipe = test::makePipe();
  File& reader = pipe.reader;
  FileSink sink(pipe.writer, true);
  // Half the smallest pipe buffer of the systems (64 KiB): each write is
  // taken at once, and drained before the next.
  const std::vector<std::uint8_t> bytes(1 << 15, 1);
  std::vector<std::uint8_t> drained(bytes.size());
  for (std::int64_t done = 0; done < 2 * WINDOW; done += static_cast<std::int64_t>(bytes.size())) {
    sink.writeAll(bytes.data(), bytes.size());
    std::size_t got = 0;
    ASSERT_TRUE(reader.read(drained.data(), drained.size(), got).ok());
    ASSERT_EQ(got, drained.size());
  }
  EXPECT_EQ(sink.error(), 0);
  EXPECT_EQ(sink.writeback().starts(), 0);
}

// The option reaches the file sink of every call that writes a file, and
// changes no byte of what is written. An output that does not start at its
// file's beginning is written from where it stands. The call's starter is
// out of sight: its work shows in the output's pages, all but the last
// window's handed to the disk by the time the call returns. (Without the
// option they are left to the kernel, which may write them at any time, so
// there the pages prove nothing.)
TEST(Writeback, TheRunOptionStartsTheOutputsWriteback) {
  TempDir dir;
  const bool startsShow = test::startedWritesShowIn(dir.path());
  // Incompressible: the archive is as long as the input, several windows.
  const Bytes input = test::uniform(static_cast<std::size_t>(3 * WINDOW + 12345), 7);
  test::writeFile(dir.file("input"), input);
  const Bytes lead = test::bytesOf("bytes already in the output");
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    Options options;
    options.writeback(asked);

    // The bytes of an output left dirty once its call returned.
    const auto expectStarted = [&](const File& out) {
      if (!asked || !startsShow) return;
      const std::optional<std::int64_t> dirty = test::dirtyBytes(out.fd());
      ASSERT_TRUE(dirty.has_value());
      EXPECT_LE(*dirty, MOST_LEFT_DIRTY);
    };
    {
      File in = opened(dir.file("input"), O_RDONLY);
      // The caller's own bytes first, through the same descriptor, which
      // they leave at their end.
      File out = opened(dir.file("archive"), O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_TRUE(out.writeAll(lead.data(), lead.size()));
      ASSERT_TRUE(compressFile(in.fd(), out.fd(), &options).ok());
      expectStarted(out);
    }
    Bytes archive = test::readFile(dir.file("archive"));
    ASSERT_TRUE(std::equal(lead.begin(), lead.end(), archive.begin()));
    archive.erase(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(lead.size()));
    Bytes expected;
    ASSERT_TRUE(compressBuffer(input, expected).ok());
    EXPECT_EQ(archive, expected);
    test::writeFile(dir.file("archive"), archive);

    using Restore = Status (*)(int, int, const Options&);
    const Restore restores[] = {
        [](int in, int out, const Options& o) { return restoreFile(in, out, &o, nullptr); },
        [](int in, int out, const Options& o) { return restoreArchives(in, out, &o, nullptr); },
    };
    for (const Restore restore : restores) {
      {
        File in = opened(dir.file("archive"), O_RDONLY);
        File out = opened(dir.file("restored"), O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(restore(in.fd(), out.fd(), options).ok());
        expectStarted(out);
      }
      EXPECT_EQ(test::readFile(dir.file("restored")), input);
    }
  }
  if (!startsShow) GTEST_SKIP() << dir.path() << " shows no started writes: the bytes alone were checked";
}

}  // namespace
}  // namespace zep
