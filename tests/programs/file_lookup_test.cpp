// SPDX-License-Identifier: MIT
// Looking up typed names: as typed, upper-cased, and per path component
// ignoring the case of a-z when exactly one entry matches.
#include "shared/files/file_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep {
namespace {

using test::TempDir;
using test::writeFile;

// A scratch directory made the current one, so that relative names are
// looked up in it.
class LookupDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::filesystem::create_directories("Mixed/Deep");
    std::filesystem::create_directory("Pair");
    std::filesystem::create_directory("pAIR");
    writeFile("exact.txt", "e");
    writeFile("UPPER.TXT", "u");
    writeFile("Mixed/Inner.Dat", "i");
    writeFile("Mixed/Deep/x.bin", "x");
    writeFile("Twin.txt", "1");
    writeFile("twin.TXT", "2");
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  TempDir dir_;
  std::filesystem::path previous_;
};

struct LookupCase {
  std::string typed;
  std::optional<std::string> found;
};

TEST_F(LookupDirectory, ExistingNames) {
  const std::vector<LookupCase> cases = {
      {"exact.txt", "exact.txt"},
      {"upper.txt", "UPPER.TXT"},
      {"Upper.Txt", "UPPER.TXT"},
      {"EXACT.TXT", "exact.txt"},
      {"mixed/inner.dat", "Mixed/Inner.Dat"},
      {"MIXED/INNER.DAT", "Mixed/Inner.Dat"},
      {"./mixed/../MIXED/deep/X.BIN", "./Mixed/../Mixed/Deep/x.bin"},
      {"mixed//inner.dat", "Mixed//Inner.Dat"},
      {"mixed/", "Mixed/"},
      {"MIXED/DEEP", "Mixed/Deep"},
      // Two entries that differ only in case: the exact one is found, any
      // other spelling is ambiguous and finds nothing.
      {"Twin.txt", "Twin.txt"},
      {"twin.TXT", "twin.TXT"},
      {"TWIN.TXT", std::nullopt},
      {"twin.txt", std::nullopt},
      {"pair/x", std::nullopt},
      {"missing", std::nullopt},
      {"mixed/missing", std::nullopt},
      {"missing/inner.dat", std::nullopt},
      {"exact.txt/x", std::nullopt},
      {"exact.txt/", std::nullopt},
      {"exact.tx?", std::nullopt},
      {"*.txt", std::nullopt},
      {"", std::nullopt},
      {std::string("exact.txt\0zz", 12), std::nullopt},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(lookUpFile(c.typed), c.found) << "typed: " << c.typed;
  }
}

TEST_F(LookupDirectory, AbsoluteNamesKeepTheirRoot) {
  const std::string root = dir_.path();
  EXPECT_EQ(lookUpFile(root + "/MIXED/inner.dat"), root + "/Mixed/Inner.Dat");
  EXPECT_EQ(lookUpFile(root + "/mixed/deep/"), root + "/Mixed/Deep/");
  EXPECT_EQ(lookUpFile(root + "/twin.txt"), std::nullopt);
  EXPECT_EQ(lookUpFile("/"), "/");
}

TEST_F(LookupDirectory, NewNamesLookUpOnlyTheirDirectory) {
  const std::vector<LookupCase> cases = {
      {"new.txt", "new.txt"},
      // The last component is never folded: it is the name to create.
      {"New.TXT", "New.TXT"},
      {"exact.txt", "exact.txt"},
      {"mixed/new.txt", "Mixed/new.txt"},
      {"MIXED/DEEP/New.Txt", "Mixed/Deep/New.Txt"},
      {"./mixed/new", "./Mixed/new"},
      {"mixed/", "Mixed/"},
      {"/new", "/new"},
      {"missing/new.txt", std::nullopt},
      {"mixed/missing/new.txt", std::nullopt},
      {"exact.txt/new", std::nullopt},
      {"pair/new", std::nullopt},
      {"", std::nullopt},
      {std::string("new\0", 4), std::nullopt},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(lookUpNewName(c.typed), c.found) << "new name: " << c.typed;
  }
  EXPECT_EQ(lookUpNewName(dir_.path() + "/MIXED/a"), dir_.path() + "/Mixed/a");
}

TEST(CaseFolding, OnlyLettersAToZ) {
  EXPECT_EQ(upperCased("abc xyz-09.{}`@\xe4"), "ABC XYZ-09.{}`@\xe4");
  EXPECT_TRUE(equalIgnoringCase("ReadMe.Txt", "README.TXT"));
  EXPECT_FALSE(equalIgnoringCase("readme", "readme "));
  // '@' and '`' sit next to the letters; a sloppy fold would merge them.
  EXPECT_FALSE(equalIgnoringCase("`", "@"));
  EXPECT_FALSE(equalIgnoringCase("[", "{"));
  EXPECT_FALSE(equalIgnoringCase("\xe4", "\xc4"));
}

}  // namespace
}  // namespace zep
