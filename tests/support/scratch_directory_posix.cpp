// SPDX-License-Identifier: MIT
// The scratch directory on a POSIX system: mkdtemp's, open to its owner only.
#include "tests/support/scratch_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace zep::test {

std::string newScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zep-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace zep::test
