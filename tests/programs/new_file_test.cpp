// SPDX-License-Identifier: MIT
// The run's own new file and the moves around it: created private and never
// over anything, removed only while its name still leads to it, placed
// without replacing or over exactly the file meant; and the archive
// replacement that refuses to replace a file moved onto the archive's name.
#include "shared/files/new_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decompressor/replacement_file.h"
#include "shared/files/file_moves.h"
#include "tests/support/stop_message.h"
#include "tests/support/test_files.h"

namespace zep {
namespace {

using test::Bytes;
using test::readFile;
using test::TempDir;
using test::writeFile;

Directory directoryOf(const TempDir& dir) {
  Directory directory;
  std::string base;
  EXPECT_EQ(directory.openFor(dir.file("x"), base), 0);
  return directory;
}

void writeText(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

mode_t modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(NewFile, IsCreatedPrivateAndNeverOverWhatIsThere) {
  TempDir dir;
  const Directory directory = directoryOf(dir);
  writeFile(dir.file("taken"), std::string("mine"));
  ASSERT_EQ(::symlink("nowhere", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string name : {"taken", "link", "fifo"}) {
    NewFile file;
    EXPECT_EQ(file.create(directory, name), EEXIST) << name;
    EXPECT_FALSE(file.exists());
  }
  EXPECT_EQ(readFile(dir.file("taken")), Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(test::fileExists(dir.file("nowhere")));

  const mode_t previous = ::umask(0);
  NewFile file;
  EXPECT_EQ(file.create(directory, "new"), 0);
  ::umask(previous);
  EXPECT_EQ(modeOf(dir.file("new")), 0600U);
}

TEST(NewFile, TemporaryNamesSayWhatTheyAreFor) {
  TempDir dir;
  NewFile file;
  ASSERT_EQ(file.createFor(directoryOf(dir), "notes.txt.zep"), 0);
  ASSERT_EQ(file.name().size(), std::string(".notes.txt.zep.").size() + 6);
  EXPECT_EQ(file.name().rfind(".notes.txt.zep.", 0), 0U) << file.name();
  EXPECT_EQ(dir.entries(), std::vector<std::string>{file.name()});

  // A name at the system's limit still leaves room for the unique part.
  const std::string longest(NAME_MAX, 'n');
  EXPECT_LE(temporaryNameFor(longest, "abcdef").size(), static_cast<std::size_t>(NAME_MAX));
  NewFile beside;
  EXPECT_EQ(beside.createFor(directoryOf(dir), longest), 0);
}

// Every way out that does not keep the file removes it, but only while its
// name still leads to it: whatever was moved there stays.
TEST(NewFile, GoesOnlyWhileItsNameLeadsToIt) {
  TempDir dir;
  {
    NewFile file;
    ASSERT_EQ(file.create(directoryOf(dir), "work"), 0);
  }
  EXPECT_TRUE(dir.entries().empty()) << "an abandoned file is removed";
  {
    NewFile file;
    ASSERT_EQ(file.create(directoryOf(dir), "work"), 0);
    ASSERT_EQ(::rename(dir.file("work").c_str(), dir.file("moved").c_str()), 0);
    writeFile(dir.file("work"), std::string("someone else's"));
    EXPECT_FALSE(file.stillNamed());
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"moved", "work"}));
  EXPECT_EQ(readFile(dir.file("work")).size(), 14U);
  {
    NewFile file;
    ASSERT_EQ(file.create(directoryOf(dir), "kept"), 0);
    file.keep();
  }
  EXPECT_TRUE(test::fileExists(dir.file("kept")));
}

TEST(NewFile, PlacedWithoutReplacingOrOverTheOneFileMeant) {
  struct Case {
    const char* name;
    bool targetThere;
    bool swapTarget;  // another file put at the target after it was seen
    Placing placing;
    FileStep result;
    const char* targetHolds;
  };
  const std::vector<Case> cases = {
      {"a free name", false, false, {}, {}, "new"},
      {"a taken name, not replacing", true, false, {}, FileStep::failed(EEXIST), "old"},
      {"replacing what was seen", true, false, {true, std::nullopt}, {}, "new"},
      {"replacing what was seen, by identity", true, false, {true, FileIdentity{}}, {}, "new"},
      {"replacing, but another file came", true, true, {true, FileIdentity{}}, FileStep::Refusal::TARGET_CHANGED, "swapped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Placing placing = c.placing;
    if (c.targetThere) {
      writeFile(dir.file("target"), std::string("old"));
      if (placing.replacing) placing.replacing = identityOfEntry(dir.file("target"));
    }
    if (c.swapTarget) {
      writeFile(dir.file("swap"), std::string("swapped"));
      ASSERT_EQ(::rename(dir.file("swap").c_str(), dir.file("target").c_str()), 0);
    }
    NewFile file;
    ASSERT_EQ(file.createFor(directoryOf(dir), "target"), 0);
    writeText(file.fd(), "new");
    Likeness likeness;
    likeness.permissions = 0640;
    ASSERT_EQ(file.complete(likeness, Durability::SYNCED), 0);
    EXPECT_EQ(file.placeAs("target", placing), c.result);
    const std::string holds = c.targetHolds;
    EXPECT_EQ(readFile(dir.file("target")), Bytes(holds.begin(), holds.end()));
    if (c.result.done()) {
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
      EXPECT_EQ(modeOf(dir.file("target")), 0640U);
    }
  }
}

TEST(FileMoves, RemovalAndReplacementCheckTheNamesFirst) {
  TempDir dir;
  writeFile(dir.file("a"), std::string("a"));
  writeFile(dir.file("b"), std::string("b"));
  const FileIdentity a = *identityOfEntry(dir.file("a"));
  const FileIdentity b = *identityOfEntry(dir.file("b"));
  EXPECT_EQ(removeIfStill(AT_FDCWD, dir.file("a"), b), FileStep(FileStep::Refusal::NOT_THE_EXPECTED_FILE));
  EXPECT_EQ(removeIfStill(AT_FDCWD, dir.file("missing"), b), FileStep(FileStep::Refusal::NOT_THE_EXPECTED_FILE));
  EXPECT_EQ(moveReplacing(AT_FDCWD, dir.file("a"), dir.file("b"), b, b), FileStep(FileStep::Refusal::NOT_THE_EXPECTED_FILE));
  EXPECT_EQ(moveReplacing(AT_FDCWD, dir.file("a"), dir.file("b"), a, a), FileStep(FileStep::Refusal::TARGET_CHANGED));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(moveReplacing(AT_FDCWD, dir.file("a"), dir.file("b"), a, b).done());
  EXPECT_EQ(readFile(dir.file("b")), Bytes({'a'}));
  EXPECT_TRUE(removeIfStill(AT_FDCWD, dir.file("b"), a).done());
  EXPECT_TRUE(dir.entries().empty());
}

// An ACL as the system stores it: a version word, then (tag, permissions,
// id) entries in the order of their tags.
std::vector<char> aclOf(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::vector<char> acl;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return acl;
}

constexpr std::uint32_t USER_OBJ = 0x01, NAMED_USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20;
constexpr std::uint32_t NO_ID = 0xFFFFFFFF;
constexpr const char* ACCESS_ACL = "system.posix_acl_access";

std::vector<char> accessAclAt(const std::string& path) {
  std::vector<char> acl(256);
  const ssize_t got = ::getxattr(path.c_str(), ACCESS_ACL, acl.data(), acl.size());
  acl.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return acl;
}

// The output's ACL is its input's, or none: never the entries a directory's
// default ACL hands every new file, and never the input's mask widened into
// group bits for the owning group.
TEST(Likeness, TheOutputsAclIsItsInputsOrNone) {
  TempDir dir;
  const std::vector<char> directoryDefault =
      aclOf({{USER_OBJ, 7, NO_ID}, {NAMED_USER, 7, 65532}, {GROUP_OBJ, 7, NO_ID}, {MASK, 7, NO_ID}, {OTHER, 0, NO_ID}});
  if (::setxattr(dir.path().c_str(), "system.posix_acl_default", directoryDefault.data(), directoryDefault.size(),
                 0) != 0) {
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
  }
  const std::vector<char> inputAcl =
      aclOf({{USER_OBJ, 6, NO_ID}, {NAMED_USER, 4, 65533}, {GROUP_OBJ, 0, NO_ID}, {MASK, 4, NO_ID}, {OTHER, 0, NO_ID}});
  struct Case {
    const char* title;
    std::vector<char> acl;
  };
  for (const Case& c : std::vector<Case>{{"an input with an ACL", inputAcl}, {"an input without", {}}}) {
    SCOPED_TRACE(c.title);
    // The inputs lie elsewhere: here they would get the default's entries too.
    TempDir inputs;
    const std::string input = inputs.file("input");
    writeFile(input, std::string("private"));
    ASSERT_EQ(::chmod(input.c_str(), 0600), 0);
    if (!c.acl.empty()) {
      ASSERT_EQ(::setxattr(input.c_str(), ACCESS_ACL, c.acl.data(), c.acl.size(), 0), 0);
    }
    const File opened = test::openForReading(input);
    struct stat status {};
    ASSERT_EQ(::fstat(opened.fd(), &status), 0);

    NewFile file;
    ASSERT_EQ(file.createFor(directoryOf(dir), "out"), 0);
    ASSERT_FALSE(accessAclAt(dir.file(file.name())).empty()) << "the directory's default gave it entries";
    ASSERT_EQ(file.complete(likenessOf(opened.fd(), status, false), Durability::LOOSE), 0);
    EXPECT_EQ(accessAclAt(dir.file(file.name())), c.acl);
    EXPECT_EQ(modeOf(dir.file(file.name())), status.st_mode & 0777);
  }
}

// A file moved onto the archive's name while the restore was written is not
// replaced: it stays, and so does the restore, under the name the message
// gives.
TEST(ReplacementFile, KeepsAFileMovedOntoTheArchivesName) {
  TempDir dir;
  writeFile(dir.file("A.ZEP"), std::string("the archive"));
  writeFile(dir.file("new.zep"), std::string("another archive"));
  const File archive = test::openForReading(dir.file("A.ZEP"));
  std::string restoredAt;
  const std::optional<test::SeenStop> stop = test::stopOf([&] {
    ReplacementFile output(dir.file("A.ZEP"), archive);
    restoredAt = output.path();
    ASSERT_TRUE(output.file().writeAll("restored", 8).ok());
    ASSERT_EQ(::rename(dir.file("new.zep").c_str(), dir.file("A.ZEP").c_str()), 0);
    output.replaceArchive();
  });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, dir.file("A.ZEP") + " now names another file: restored as " + restoredAt);
  EXPECT_EQ(readFile(dir.file("A.ZEP")).size(), std::string("another archive").size());
  EXPECT_EQ(readFile(restoredAt), Bytes({'r', 'e', 's', 't', 'o', 'r', 'e', 'd'}));

  // Without the move, the restore takes the archive's place and its bits.
  TempDir other;
  writeFile(other.file("A.ZEP"), std::string("the archive"));
  ASSERT_EQ(::chmod(other.file("A.ZEP").c_str(), 0640), 0);
  {
    const File otherArchive = test::openForReading(other.file("A.ZEP"));
    ReplacementFile output(other.file("A.ZEP"), otherArchive);
    ASSERT_TRUE(output.file().writeAll("restored", 8).ok());
    output.replaceArchive();
  }
  EXPECT_EQ(other.entries(), std::vector<std::string>{"A.ZEP"});
  EXPECT_EQ(readFile(other.file("A.ZEP")), Bytes({'r', 'e', 's', 't', 'o', 'r', 'e', 'd'}));
  EXPECT_EQ(modeOf(other.file("A.ZEP")), 0640U);
}

}  // namespace
}  // namespace zep
