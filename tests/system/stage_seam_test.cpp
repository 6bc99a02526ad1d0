// SPDX-License-Identifier: MIT
// The seam between libzep and the screen programs: the build step that
// refuses any libzep header but libzep/stages/stages.h in compressor/,
// decompressor/ and shared/, run on small trees with one include each; and
// what this build's objects of the two programs did include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// A tree laid out as the project's, with a header in two of libzep's stage
// folders and `text` in the file `path`; the check's exit status and output.
ProgramResult checkTree(const std::string& path, const std::string& text) {
  TempDir dir;
  const auto put = [&](const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    writeFile(dir.file(name), content);
  };
  put("libzep/stages/stages.h", "#pragma once\n#include \"zep/zep.h\"\n");
  put("libzep/encode/node_table.h", "#pragma once\n");
  put("libzep/common/file.h", "#pragma once\n");
  for (const char* vocabulary : {"results.h", "file_handle.h", "progress.h"}) {
    put(std::string("libzep/common/") + vocabulary, "#pragma once\n");
  }
  put("include/zep/zep.h", "#pragma once\n");
  put("shared/console/console.h", "#pragma once\n");
  put("compressor/main.cpp", "#include \"stages.h\"\n");
  put(path, text);
  ProgramRun run;
  run.arguments = {"-DROOT=" + dir.path(), "-P", std::string(ZEP_SOURCE_DIR) + "/cmake/CheckStageSeam.cmake"};
  return runProgram(ZEP_CMAKE_COMMAND, run);
}

TEST(StageSeam, OnlyTheStageHeaderOfLibzepIsNamed) {
  struct Case {
    const char* path;
    const char* text;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"compressor/flow.cpp", "#include \"stages.h\"\n#include \"shared/console/console.h\"\n#include <vector>\n",
       false},
      {"decompressor/flow.h", "#include \"zep/zep.h\"\n", false},
      // A header by a name that leads nowhere is the compiler's to refuse.
      {"compressor/flow.cpp", "#include \"encode/node_table.h\"\n", false},
      {"compressor/flow.cpp", "#include \"libzep/encode/node_table.h\"\n", true},
      {"compressor/flow.cpp", "  #  include <libzep/common/file.h>\n", true},
      {"decompressor/flow.h", "#include \"../libzep/common/file.h\"\n", true},
      {"shared/console/screen.h", "#include \"libzep/common/file.h\"\n", true},
      {"compressor/flow.cpp", "#define HEADER \"libzep/common/file.h\"\n#include HEADER\n", true},
      {"libzep/stages/stages.h", "#include \"../common/file.h\"\n", true},
      // The facade's vocabulary is the facade's to name, not the programs'.
      {"libzep/stages/stages.h", "#include \"../common/results.h\"\n", false},
      {"compressor/flow.cpp", "#include \"../libzep/common/results.h\"\n", true},
  };
  for (const Case& c : cases) {
    const ProgramResult checked = checkTree(c.path, c.text);
    EXPECT_EQ(checked.exitStatus != 0, c.refused) << c.path << ": " << c.text << checked.output;
    if (c.refused) {
      EXPECT_NE(checked.output.find(c.path), std::string::npos) << checked.output;
    }
  }
}

// The programs' include path holds the facade's folder and include/ but
// nothing else of libzep: with it, the stage header compiles and a header of
// the library's insides is not found.
TEST(StageSeam, AnIncludeOfTheLibrarysInsidesDoesNotCompileInThePrograms) {
  const Bytes listed = readFile(ZEP_PROGRAM_INCLUDE_DIRS);
  std::vector<std::string> flags = {"-std=c++20", "-fsyntax-only"};
  std::istringstream dirs(std::string(listed.begin(), listed.end()));
  for (std::string dir; std::getline(dirs, dir);) {
    if (!dir.empty()) flags.push_back("-I" + dir);
  }
  TempDir dir;
  const auto compiles = [&](const std::string& text) {
    writeFile(dir.file("probe.cpp"), text);
    ProgramRun run;
    run.arguments = flags;
    run.arguments.push_back(dir.file("probe.cpp"));
    return runProgram(ZEP_CXX_COMPILER, run);
  };
  const ProgramResult facade = compiles("#include \"stages.h\"\nint main() { return zep::File().fd(); }\n");
  EXPECT_EQ(facade.exitStatus, 0) << facade.output;
  for (const char* inside : {"decode/decode_loop.h", "common/file.h", "encode/compression.h", "format/results.h"}) {
    const ProgramResult refused = compiles(std::string("#include \"") + inside + "\"\nint main() { return 0; }\n");
    EXPECT_NE(refused.exitStatus, 0) << inside;
    EXPECT_NE(refused.output.find(inside), std::string::npos) << refused.output;
  }
}

// What the compiler read for the two programs' own objects, as ninja kept
// it: of libzep, the stage header alone.
TEST(StageSeam, TheProgramsObjectsReadNoOtherLibzepHeader) {
  if (std::string(ZEP_GENERATOR) != "Ninja") GTEST_SKIP() << "the objects' headers are known from ninja's log";
  ProgramRun targets;
  targets.arguments = {"-C", ZEP_BUILD_DIR, "-t", "targets", "all"};
  const ProgramResult listed = runProgram(ZEP_MAKE_PROGRAM, targets);
  ASSERT_EQ(listed.exitStatus, 0) << listed.output;
  std::vector<std::string> objects;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string target = line.substr(0, line.find(':'));
    const bool ours = target.rfind("compressor/", 0) == 0 || target.rfind("decompressor/", 0) == 0;
    if (ours && target.size() > 2 && target.compare(target.size() - 2, 2, ".o") == 0) objects.push_back(target);
  }
  ASSERT_GE(objects.size(), 2u) << listed.output;

  ProgramRun deps;
  deps.arguments = {"-C", ZEP_BUILD_DIR, "-t", "deps"};
  deps.arguments.insert(deps.arguments.end(), objects.begin(), objects.end());
  const ProgramResult read = runProgram(ZEP_MAKE_PROGRAM, deps);
  ASSERT_EQ(read.exitStatus, 0) << read.output;
  const std::string libzep = std::string(ZEP_SOURCE_DIR) + "/libzep/";
  const std::string stageHeader = libzep + "stages/stages.h";
  // The stage header's own vocabulary from libzep's bottom layer.
  const std::vector<std::string> vocabulary = {libzep + "common/results.h", libzep + "common/file_handle.h",
                                               libzep + "common/progress.h"};
  int stageHeaderReads = 0;
  std::istringstream dependencies(read.output);
  for (std::string line; std::getline(dependencies, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string header = line.substr(start);
    if (header.rfind(libzep, 0) != 0 || std::find(vocabulary.begin(), vocabulary.end(), header) != vocabulary.end()) {
      continue;
    }
    EXPECT_EQ(header, stageHeader);
    if (header == stageHeader) ++stageHeaderReads;
  }
  EXPECT_GT(stageHeaderReads, 0) << "no object of the programs read the stage header: the log says nothing";
}

}  // namespace
}  // namespace zep::test
