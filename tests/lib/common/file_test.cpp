// SPDX-License-Identifier: MIT
// The library's files (common/file): names taken in UTF-8 on every system,
// the non-ASCII ones and those past Windows' plain path length included, and
// reads that wait on a console, which stop at the caller's cancel flag as a
// read of a quiet pipe does.
#include "common/file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/inputs.h"
#include "tests/support/test_console.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep {
namespace {

using test::Bytes;

// The directory's entries as the system spells them, in UTF-8: the
// system's own listing, not the library's way of naming.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(directory))) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file made, written and read again under each name, which the system
// then lists as exactly that name. Windows takes 259 characters in a path
// unless it is given in its long form, which it takes as it stands: the
// long name goes past that in any scratch directory (yet fits the 255 bytes
// a name may have on Linux), and is given with / between the names and a
// way through "..", which the long form must not keep.
TEST(FileNames, AreUtf8AndMayMakeAPathPastWindowsPlainLimit) {
  const std::string snowman = "d\xC3\xA9j\xC3\xA0-vu \xE2\x98\x83.txt";
  const std::string longName = "d\xC3\xA9j\xC3\xA0-vu \xE2\x98\x83 " + std::string(230, 'x') + ".txt";
  ASSERT_LE(longName.size(), 255u);
  for (const std::string& name : {snowman, longName}) {
    test::TempDir dir;
    std::filesystem::create_directory(std::filesystem::u8path(dir.file("sub")));
    const std::string path = dir.file("sub/../" + name);
    SCOPED_TRACE(std::to_string(path.size()) + " bytes: " + path);
    const Bytes bytes = test::text(5000, 1);
    {
      File made;
      const Result opened = File::open(path, O_WRONLY | O_CREAT | O_EXCL, made, 0600);
      ASSERT_TRUE(opened) << "errno " << opened.error;
      ASSERT_TRUE(made.writeAll(bytes.data(), bytes.size()));
      ASSERT_TRUE(made.close());
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{name, "sub"}));
    File again;
    ASSERT_TRUE(File::open(path, O_RDONLY, again));
    Bytes read(bytes.size() + 1);
    std::size_t got = 0;
    ASSERT_TRUE(again.read(read.data(), read.size(), got));
    read.resize(got);
    EXPECT_TRUE(read == bytes);
    ASSERT_TRUE(again.close());
    // The scratch directory's own clean-up takes plain paths only.
    std::error_code removed;
    std::filesystem::remove(std::filesystem::u8path(path), removed);
  }
}

// A restore that reads from a console waits for what the person types, and
// stops when its flag is raised, whatever has been typed: nothing, part of a
// line (which a console that reads lines does not give yet), or a line (after
// which the read waits for the next).
TEST(ConsoleReads, ARestoreWaitingOnTheKeyboardStopsWhenItsFlagIsRaised) {
  struct Case {
    const char* name;
    const char* typed;
  };
  const Case cases[] = {{"nothing typed", ""}, {"part of a line", "abc"}, {"a whole line", "abc\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string whyNot;
    const std::unique_ptr<test::TestConsole> console = test::openTestConsole(whyNot);
    if (!console) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(console->type(c.typed));
    Options options;
    auto run = std::async(std::launch::async, [&] { return zep_test_fd(console->fd(), options.get(), nullptr); });
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "waits for the keys";
    options.cancel();
    const bool stopped = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!stopped) console->breakOffReads();
    EXPECT_TRUE(stopped) << "still waiting 10 s after the flag was raised";
    EXPECT_EQ(run.get(), ZEP_FAULT_CANCELLED);
  }
}

}  // namespace
}  // namespace zep
