// SPDX-License-Identifier: MIT
// The shared library's binary interface: libzep.so.3 exports the calls of
// zep.h and nothing else, each under the version node of the release that
// brought it (ZEP_3.0, or ZEP_3.1 for the calls the header declares after
// its "Since 3.1" line); every call the header declares is there; the
// Debian symbols file lists exactly what it exports, each with its release;
// and abi-compliance-checker finds the library compatible with the dump of
// release 3.0 committed in cmake/abi/ (made with abi-dumper from this
// build's GCC; the first release of the C interface), with the calls of 3.1
// added and nothing else changed. The checker compares the types and calls of
// the public headers: it would not see a virtual added to a C++ class, which
// is why the interface is C, with opaque handles and structs that carry
// their own size. zep, where it links the shared library, carries none of
// the library's code but its worker pool.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_files.h"
#include "zep/zep.h"

namespace zep::test {
namespace {

std::string textOf(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

ProgramResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& directory = ".") {
  ProgramRun how;
  how.arguments = arguments;
  how.directory = directory;
  how.timeoutSeconds = 120;
  return runProgram(program, how);
}

// The dynamic symbols the library defines, as nm names them (name@@node).
std::set<std::string> exported() {
  const ProgramResult listed = run("/usr/bin/nm", {"-D", "--defined-only", ZEP_SHARED_LIBRARY});
  EXPECT_EQ(listed.exitStatus, 0) << listed.output;
  std::set<std::string> symbols;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t last = line.rfind(' ');
    if (last != std::string::npos) symbols.insert(line.substr(last + 1));
  }
  return symbols;
}

// The calls zep.h declares, as the library exports them: name@@node, the
// node that of the release named by the last "Since 3.N" section line
// before the declaration; and the nodes themselves.
std::set<std::string> declaredCalls() {
  std::set<std::string> declared;
  const std::string header = textOf(std::string(ZEP_SOURCE_DIR) + "/include/zep/zep.h");
  const std::regex since("---- Since (3\\.[0-9]+)");
  const std::regex call("ZEP_API[^;(]*?\\b(zep_[a-z_0-9]+)\\(");
  std::map<std::size_t, std::string> sections{{0, "3.0"}};
  for (auto it = std::sregex_iterator(header.begin(), header.end(), since); it != std::sregex_iterator(); ++it) {
    sections[static_cast<std::size_t>(it->position())] = (*it)[1].str();
  }
  for (auto it = std::sregex_iterator(header.begin(), header.end(), call); it != std::sregex_iterator(); ++it) {
    const std::string release = std::prev(sections.upper_bound(static_cast<std::size_t>(it->position())))->second;
    declared.insert((*it)[1].str() + "@@ZEP_" + release);
    declared.insert("ZEP_" + release);
  }
  return declared;
}

TEST(LibraryAbi, ExportsOnlyTheVersionedCalls) {
  const std::set<std::string> symbols = exported();
  ASSERT_FALSE(symbols.empty());
  const std::regex versioned("zep_[a-z_0-9]+@@ZEP_3\\.[01]|ZEP_3\\.[01]");
  for (const std::string& symbol : symbols) EXPECT_TRUE(std::regex_match(symbol, versioned)) << symbol;
  const ProgramResult dynamic = run("/usr/bin/readelf", {"-d", ZEP_SHARED_LIBRARY});
  EXPECT_NE(dynamic.output.find("Library soname: [libzep.so.3]"), std::string::npos) << dynamic.output;
  // Hardened as Debian builds it: fully bound at start, relocations read-only.
  EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << dynamic.output;
  const ProgramResult segments = run("/usr/bin/readelf", {"-lW", ZEP_SHARED_LIBRARY});
  EXPECT_NE(segments.output.find("GNU_RELRO"), std::string::npos);
}

TEST(LibraryAbi, EveryCallOfTheHeaderIsExportedAndListedInTheSymbolsFile) {
  const std::set<std::string> declared = declaredCalls();
  EXPECT_TRUE(declared.contains("ZEP_3.0") && declared.contains("ZEP_3.1")) << "a release's calls went missing";
  EXPECT_EQ(exported(), declared);

  std::set<std::string> listed;
  std::istringstream lines(textOf(std::string(ZEP_SOURCE_DIR) + "/cmake/debian/symbols"));
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "libzep.so.3 libzep3 #MINVER#");
  // Each symbol with the release that brought it: the node's.
  const std::regex entry(" (\\S+)@ZEP_(3\\.[0-9]+) (3\\.[0-9]+)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (std::regex_match(line, parts, entry)) {
      EXPECT_EQ(parts[2].str(), parts[3].str()) << line;
      const std::string node = "ZEP_" + parts[2].str();
      listed.insert(parts[1].str() == node ? node : parts[1].str() + "@@" + node);
    } else {
      EXPECT_EQ(line.rfind("* ", 0), 0u) << "neither a symbol nor a field: " << line;
    }
  }
  EXPECT_EQ(listed, declared);
}

TEST(LibraryAbi, IsCompatibleWithTheDumpOfRelease3_0) {
  if (std::string(ZEP_ABI_DUMPER).empty() || std::string(ZEP_ABI_CHECKER).empty()) {
    GTEST_SKIP() << "abi-dumper or abi-compliance-checker missing (.ci/run installs them)";
  }
  if (!ZEP_ABI_GCC) GTEST_SKIP() << "the committed dump is of a GCC build; this is another compiler's";
  TempDir dir;
  const std::string release = std::to_string(ZEP_VERSION_MAJOR) + "." + std::to_string(ZEP_VERSION_MINOR);
  const ProgramResult dumped = run(ZEP_ABI_DUMPER, {ZEP_SHARED_LIBRARY, "-o", dir.file("new.dump"), "-lver", release,
                                                    "-public-headers", std::string(ZEP_SOURCE_DIR) + "/include/zep"});
  ASSERT_EQ(dumped.exitStatus, 0) << dumped.output;
  const ProgramResult checked =
      run(ZEP_ABI_CHECKER, {"-l", "libzep", "-old", std::string(ZEP_SOURCE_DIR) + "/cmake/abi/libzep-3.0.dump", "-new",
                            dir.file("new.dump")},
          dir.path());
  EXPECT_EQ(checked.exitStatus, 0) << checked.output;
  EXPECT_NE(checked.output.find("Binary compatibility: 100%"), std::string::npos) << checked.output;
  EXPECT_NE(checked.output.find("Source compatibility: 100%"), std::string::npos) << checked.output;

  // The report's verdict lines: the calls of the later releases added, and
  // no other change to what 3.0 had, of any severity.
  std::size_t later = 0;
  for (const std::string& symbol : declaredCalls()) later += symbol.find("@@") != std::string::npos && !symbol.ends_with("@@ZEP_3.0");
  const std::string report = textOf(dir.file("compat_reports/libzep/3.0_to_" + release + "/compat_report.html"));
  const std::string unchanged =
      "affected:0;added:" + std::to_string(later) +
      ";removed:0;type_problems_high:0;type_problems_medium:0;type_problems_low:0;interface_problems_high:0;"
      "interface_problems_medium:0;interface_problems_low:0;changed_constants:0;";
  for (const char* kind : {"binary", "source"}) {
    EXPECT_NE(report.find(std::string("<!-- kind:") + kind + ";verdict:compatible;" + unchanged), std::string::npos)
        << kind << ": " << report.substr(0, 2000);
  }
}

// The global symbols that `file` defines itself (code and data, not the weak
// copies of inline functions and templates every object may hold), by
// member for an archive ("" for a program).
std::map<std::string, std::set<std::string>> definedGlobals(const std::string& file) {
  const ProgramResult listed = run("/usr/bin/nm", {"--defined-only", file});
  EXPECT_EQ(listed.exitStatus, 0) << listed.output;
  std::map<std::string, std::set<std::string>> symbols;
  std::string member;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(".o:")) {
      member = line.substr(0, line.size() - 1);
      continue;
    }
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name && type.size() == 1 && std::string("TDBR").find(type[0]) != std::string::npos) {
      symbols[member].insert(name);
    }
  }
  return symbols;
}

TEST(LibraryAbi, ZepHoldsNoCodeOfTheLibraryButItsPool) {
  if (!ZEP_PROGRAM_ON_SHARED_LIBRARY) GTEST_SKIP() << "zep links libzep.a in this build (ZEP_STATIC_RUNTIME)";
  const std::map<std::string, std::set<std::string>> library = definedGlobals(ZEP_STATIC_LIBRARY);
  const std::set<std::string> program = definedGlobals(ZEP_PROGRAM)[""];
  // The pool and the core count it asks the system for (zep_pool in
  // libzep/CMakeLists.txt).
  const std::set<std::string> pool{"worker_pool.cpp.o", "platform_cores_posix.cpp.o"};
  for (const std::string& member : pool) ASSERT_TRUE(library.contains(member)) << member << " is not in libzep.a";
  for (const auto& [member, symbols] : library) {
    for (const std::string& symbol : symbols) {
      // The pool is compiled into zep; anything else of the library comes
      // from libzep.so.3, through its C calls.
      if (pool.contains(member)) {
        EXPECT_TRUE(program.contains(symbol)) << "zep lacks the pool's " << symbol;
      } else {
        EXPECT_FALSE(program.contains(symbol)) << "zep holds " << symbol << " of " << member;
      }
    }
  }
}

}  // namespace
}  // namespace zep::test
