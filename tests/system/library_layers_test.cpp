// SPDX-License-Identifier: MIT
// The order of libzep's folders: the build step that refuses an include
// climbing from one layer to another above it or beside it, run on small
// trees with one include each, and on the library as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

ProgramResult checkLayers(const std::string& root) {
  ProgramRun run;
  run.arguments = {"-DROOT=" + root, "-P", std::string(ZEP_SOURCE_DIR) + "/cmake/CheckLibraryLayers.cmake"};
  return runProgram(ZEP_CMAKE_COMMAND, run);
}

// A header in each layer, the public header, and `text` in the file `path`.
ProgramResult checkTree(const std::string& path, const std::string& text) {
  TempDir dir;
  const auto put = [&](const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    writeFile(dir.file(name), content);
  };
  for (const char* header : {"common/results.h", "format/archive_format.h", "threads/worker_pool.h",
                             "encode/node_table.h", "decode/decode_loop.h", "api/run_control.h", "stages/stages.h"}) {
    put(std::string("libzep/") + header, "#pragma once\n");
  }
  put("include/zep/zep.h", "#pragma once\n");
  put(path, text);
  return checkLayers(dir.path());
}

TEST(LibraryLayers, AnIncludeThatClimbsIsRefused) {
  struct Case {
    const char* path;
    const char* text;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"libzep/format/tree_reader.h", "#include \"common/results.h\"\n#include <vector>\n", false},
      {"libzep/format/tree_reader.h", "#include \"zep/zep.h\"\n#include \"format/archive_format.h\"\n", false},
      {"libzep/encode/tree_writer.h", "#include \"threads/worker_pool.h\"\n", false},
      {"libzep/stages/stages.cpp", "#include \"api/run_control.h\"\n#include \"decode/decode_loop.h\"\n", false},
      {"libzep/stages/stages.h", "#include \"../common/results.h\"\n", false},
      {"libzep/common/bit_stream.h", "#include \"format/archive_format.h\"\n", true},
      {"libzep/format/tree_writer.h", "#include \"encode/node_table.h\"\n", true},
      {"libzep/threads/background_writer.h", "#include \"decode/decode_loop.h\"\n", true},
      // Siblings use neither each other.
      {"libzep/encode/compression.h", "#include \"decode/decode_loop.h\"\n", true},
      {"libzep/decode/windowed_decoding.cpp", "#include <encode/node_table.h>\n", true},
      {"libzep/common/file.h", "#include \"../stages/stages.h\"\n", true},
      {"libzep/api/zep_api.cpp", "#include \"stages/stages.h\"\n", true},
      {"libzep/common/file.h", "#define HEADER \"format/archive_format.h\"\n#include HEADER\n", true},
      {"libzep/common/file.h", "#include \"common/gone.h\"\n", true},
      // A file outside the order has no place to be checked from.
      {"libzep/loose.cpp", "#include \"common/results.h\"\n", true},
      {"libzep/extras/helper.h", "#include \"common/results.h\"\n", true},
  };
  for (const Case& c : cases) {
    const ProgramResult checked = checkTree(c.path, c.text);
    EXPECT_EQ(checked.exitStatus != 0, c.refused) << c.path << ": " << c.text << checked.output;
    if (c.refused) {
      EXPECT_NE(checked.output.find(c.path), std::string::npos) << checked.output;
    }
  }
}

TEST(LibraryLayers, TheLibraryHasNoIncludeThatClimbs) {
  const ProgramResult checked = checkLayers(ZEP_SOURCE_DIR);
  EXPECT_EQ(checked.exitStatus, 0) << checked.output;
}

}  // namespace
}  // namespace zep::test
