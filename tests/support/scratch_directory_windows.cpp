// SPDX-License-Identifier: MIT
// The scratch directory on Windows, which has no mkdtemp: a random name,
// created only when nothing has it yet (CreateDirectory fails on an
// existing one), inside the user's own temporary directory.
#include "tests/support/scratch_directory.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>

namespace zep::test {

std::string newScratchDirectory() {
  const std::filesystem::path under = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = (under / ("zep-test-" + std::to_string(names()))).string();
    if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no scratch directory could be made");
}

}  // namespace zep::test
