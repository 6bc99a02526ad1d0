// SPDX-License-Identifier: MIT
// The names the interpreter refuses to create on Windows: devices' names in
// any case and with any extension, the characters the system refuses, and
// trailing dots and blanks; ordinary names, and names that only look like
// a device's, pass.
#include "shared/interpreter/windows_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep {
namespace {

struct NameCase {
  std::string path;
  std::string refusal;  // empty: the name may be created
};

TEST(WindowsNames, RefusedAndAllowedNewNames) {
  const std::vector<NameCase> cases = {
      {"ORIGINAL.TXT", ""},
      {"dir\\sub/original", ""},
      {"icon.d", ""},
      {"con_d", ""},
      {"CONSOLE", ""},
      {"COM10", ""},
      {"LPT0.TXT", ""},
      {"r\xc3\xa9sum\xc3\xa9.doc", ""},
      {".profile", ""},
      {"CON", "the new name is a device's"},
      {"con", "the new name is a device's"},
      {"Nul.txt", "the new name is a device's"},
      {"aux.tar.gz", "the new name is a device's"},
      {"COM1", "the new name is a device's"},
      {"lpt9.zep", "the new name is a device's"},
      {"PRN .TXT", "the new name is a device's"},
      {"dir\\CON", "the new name is a device's"},
      {"dir/nul", "the new name is a device's"},
      {"a<b", "invalid new name"},
      {"a>b", "invalid new name"},
      {"C:name", "invalid new name"},
      {"a\"b", "invalid new name"},
      {"a|b", "invalid new name"},
      {"what?", "invalid new name"},
      {"*.txt", "invalid new name"},
      {std::string("tab\there"), "invalid new name"},
      {"name.", "invalid new name"},
      {"name ", "invalid new name"},
      {"dir\\", "invalid new name"},
      {"dir/", "invalid new name"},
  };
  for (const NameCase& c : cases) {
    const std::optional<std::string> refusal = windowsNameRefusal(c.path);
    EXPECT_EQ(refusal.value_or(""), c.refusal) << c.path;
  }
}

}  // namespace
}  // namespace zep
