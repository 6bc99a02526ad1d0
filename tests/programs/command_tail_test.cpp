// SPDX-License-Identifier: MIT
// The file name each screen program reads from its command tail, both rules
// in one table, and the rename line zep-down builds from the archive's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/interpreter/rename_line.h"
#include "shared/interpreter/command_tail.h"

namespace zep {
namespace {

TEST(CommandTail, InputAndArchiveNames) {
  struct Case {
    std::string tail;
    std::string typedInput;
    std::string upperCasedInput;
    std::string typedArchive;
    std::string upperCasedArchive;
  };
  const std::vector<Case> cases = {
      {"README.TXT", "README.TXT", "README.TXT", "README.TXT", "README.TXT"},
      {"readme.txt", "readme.txt", "README.TXT", "readme.txt", "README.TXT"},
      {"   Data.Zep", "Data.Zep", "DATA.ZEP", "Data.Zep", "DATA.ZEP"},
      {"a.zep  ", "a.zep  ", "A.ZEP  ", "a.zep  ", "A.ZEP  "},
      {"dir/sub.arc", "dir/sub.arc", "DIR/SUB.ARC", "dir/sub.arc", "DIR/SUB.ARC"},
      // Only a-z change case.
      {"\xE4x.zep", "\xE4x.zep", "\xE4X.ZEP", "\xE4x.zep", "\xE4X.ZEP"},
      // A tab is not a blank that is skipped.
      {"\tt.zep", "\tt.zep", "\tT.ZEP", "\tt.zep", "\tT.ZEP"},
      // zep-up's name ends at a carriage return; zep-down keeps it.
      {"  in.txt\rmore", "in.txt", "IN.TXT", "in.txt\rmore", "IN.TXT\rMORE"},
      {"a b\r\r", "a b", "A B", "a b\r\r", "A B\r\r"},
      {"\rx", "", "", "\rx", "\rX"},
      {"", "", "", "", ""},
      {"    ", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typedInputName(c.tail), c.typedInput) << '"' << c.tail << '"';
    EXPECT_EQ(upperCasedInputName(c.tail), c.upperCasedInput) << '"' << c.tail << '"';
    EXPECT_EQ(typedArchiveName(c.tail), c.typedArchive) << '"' << c.tail << '"';
    EXPECT_EQ(upperCasedArchiveName(c.tail), c.upperCasedArchive) << '"' << c.tail << '"';
  }
}

TEST(CommandTail, ZepDownsRenameLine) {
  struct Case {
    std::string tail;
    std::string originalName;
    std::string renameLine;
  };
  const std::vector<Case> cases = {
      {"README.ZEP", "README.TXT", "ren README.ZEP README.TXT"},
      {"readme.zep", "readme.txt", "ren README.ZEP readme.txt"},
      {"   Data.Zep", "x", "ren DATA.ZEP x"},
      {"a.zep  ", "b", "ren A.ZEP   b"},
      {"a.zep", "", "ren A.ZEP "},
      {"\xE4x.zep", "y", "ren \xE4X.ZEP y"},
      {"", "", "ren  "},
      {"    ", "", "ren  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renameLine(upperCasedArchiveName(c.tail), c.originalName), c.renameLine) << '"' << c.tail << '"';
  }
}

}  // namespace
}  // namespace zep
