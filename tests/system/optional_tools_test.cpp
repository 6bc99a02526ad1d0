// SPDX-License-Identifier: MIT
// A test whose optional tool is missing is reported by CTest as Skipped,
// with the reason in its log: never as passed, never as failed. Each case
// runs one of this build's own registered tests through ctest, as a fresh
// machine would, with the tool hidden: a program left off PATH, a Python
// module shadowed by one that cannot be imported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

struct HiddenToolCase {
  const char* name;
  std::string test;                 // a test of this build, as CTest names it
  std::vector<std::string> hidden;  // Python modules made unimportable, or programs left off PATH
  std::string outcome;              // as CTest prints it: "***Skipped" or "Passed"
  std::string reason;               // in the test's log; "" for none
  // What the case needs the machine to have (a module, a program) to mean
  // anything: without it the case is left out, as the test it runs would
  // be skipped whether or not anything is hidden.
  std::vector<std::string> needs;
};

// The Python tests, registered when the module is built. The case with
// nothing hidden shows that the skips come from the hidden modules alone.
std::vector<HiddenToolCase> pythonCases() {
  return {
      {"mypy missing: the typing checks are skipped", "python_test_typing", {"mypy"}, "***Skipped",
       "mypy (Debian's python3-mypy) checks the types", {"pytest", "hypothesis"}},
      {"pytest and hypothesis missing", "python_test_buffers", {"pytest", "hypothesis"}, "***Skipped",
       "pytest cannot be imported", {}},
      {"hypothesis alone missing", "python_test_buffers", {"hypothesis"}, "***Skipped",
       "hypothesis cannot be imported", {"pytest"}},
      {"every module there: the same test passes", "python_test_buffers", {}, "Passed", "", {"pytest", "hypothesis"}},
  };
}

std::vector<HiddenToolCase> programCases() {
  return {
      {"tmux missing: a terminal test is skipped", "LineInput.EchoInTheCurrentColours", {"tmux"}, "***Skipped",
       "tmux is not installed", {}},
      {"tmux there: the same test passes", "LineInput.EchoInTheCurrentColours", {}, "Passed", "", {"tmux"}},
      {"groff missing: a manual page test is skipped", "ZepManualPage.FormatsWithoutWarningsAndHasItsSections",
       {"groff"}, "***Skipped", "groff is not installed", {}},
  };
}

// A directory of links to every program on PATH but the hidden ones.
std::string pathWithout(const TempDir& scratch, const std::set<std::string>& hidden) {
  const std::string bin = scratch.file("bin");
  std::filesystem::create_directory(bin);
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  std::error_code error;
  while (std::getline(directories, directory, ':')) {
    if (directory.empty()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      const std::string name = entry.path().filename().string();
      const std::filesystem::path link = std::filesystem::path(bin) / name;
      if (hidden.count(name) != 0 || std::filesystem::exists(std::filesystem::symlink_status(link))) continue;
      std::filesystem::create_symlink(entry.path(), link, error);
    }
  }
  return bin;
}

std::string regexOfName(const std::string& name) {
  std::string pattern = "^";
  for (const char c : name) {
    if (std::string(".[]()*+?^$\\|{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The line CTest prints for the test's result ("1/1 Test #12: NAME ... Passed").
std::string resultLine(const std::string& output, const std::string& test) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("Test #") != std::string::npos && line.find(" " + test + " ") != std::string::npos) return line;
  }
  return "";
}

enum class Hiding { MODULES, PROGRAMS };

bool present(const std::string& tool, Hiding hiding) {
  if (hiding == Hiding::PROGRAMS) return findOnPath(tool).has_value();
  ProgramRun run;
  run.arguments = {"-c", "import " + tool};
  return runProgram(ZEP_PYTHON_EXECUTABLE, run).exitStatus == 0;
}

void expectOutcome(const HiddenToolCase& c, Hiding hiding) {
  SCOPED_TRACE(c.name);
  for (const std::string& tool : c.needs) {
    if (!present(tool, hiding)) {
      std::cout << "left out, as " << tool << " is missing here: " << c.name << "\n";
      return;
    }
  }
  TempDir scratch;
  std::filesystem::create_directory(scratch.file("modules"));
  std::set<std::string> hiddenPrograms;
  if (hiding == Hiding::MODULES) {
    for (const std::string& module : c.hidden) {
      std::ofstream(scratch.file("modules/" + module + ".py")) << "raise ImportError('hidden by the test')\n";
    }
  } else {
    hiddenPrograms.insert(c.hidden.begin(), c.hidden.end());
  }
  // This build's tests as registered, each with its own command and
  // properties; the Testing/ log lands in the scratch directory.
  {
    std::ofstream tests(scratch.file("CTestTestfile.cmake"));
    tests << "include(\"" << ZEP_BUILD_DIR << "/tests/CTestTestfile.cmake\")\n";
    if (hiding == Hiding::MODULES) {
      tests << "set_tests_properties(" << c.test << " PROPERTIES ENVIRONMENT_MODIFICATION \"PYTHONPATH=path_list_prepend:"
            << scratch.file("modules") << "\")\n";
    }
  }
  ProgramRun run;
  run.arguments = {"--test-dir", scratch.path(), "--no-tests=error", "-R", regexOfName(c.test)};
  run.environment = {"PATH=" + pathWithout(scratch, hiddenPrograms)};
  run.timeoutSeconds = 300;
  const ProgramResult result = runProgram(ZEP_CTEST_COMMAND, run);
  const std::string line = resultLine(result.output, c.test);
  ASSERT_NE(line, "") << result.output;
  EXPECT_NE(line.find(c.outcome), std::string::npos) << line;
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  if (!c.reason.empty()) {
    const Bytes log = readFile(scratch.file("Testing/Temporary/LastTest.log"));
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST(OptionalTools, MissingPythonModulesShowThePythonTestsAsSkipped) {
  if (!ZEP_PYTHON_TESTS) GTEST_SKIP() << "the Python module is not built, so its tests are not registered";
  for (const HiddenToolCase& c : pythonCases()) expectOutcome(c, Hiding::MODULES);
}

TEST(OptionalTools, MissingProgramsShowTheirTestsAsSkipped) {
  for (const HiddenToolCase& c : programCases()) expectOutcome(c, Hiding::PROGRAMS);
}

}  // namespace
}  // namespace zep::test
