// SPDX-License-Identifier: MIT
// The Debian packages: `cpack -G DEB` of this build into a scratch directory,
// then lintian on every package it makes (no error, no warning: the ones
// that cannot be helped are overridden with their reason), the changelog
// made from NEWS.md with the packages' version on top, and each -dev
// package tied to the shared library package of exactly its version;
// libzep3 and libzep-dev marked Multi-Arch: same with nothing
// architecture-bound outside the multiarch directory; a second cpack run
// giving the same bytes, every file stamped with the last commit's time
// (or NEWS.md's newest day) and owned by root; python3-zep, unpacked beside
// the library package, imports and restores with Debian's python3; zep,
// where it links the shared library, depends on its package, and unpacked
// beside it runs on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

// One field of a package's control file.
std::string controlField(const std::string& package, const std::string& field) {
  ProgramRun run;
  run.arguments = {"--field", package, field};
  const ProgramResult result = runProgram(ZEP_DPKG_DEB, run);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::string value = result.output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// cpack of this build into `directory`, as a packager runs it: with no
// SOURCE_DATE_EPOCH of the caller's.
ProgramResult makePackages(const std::string& directory) {
  ProgramRun run;
  run.arguments = {"-u", "SOURCE_DATE_EPOCH", ZEP_CPACK_COMMAND, "-G", "DEB", "--config",
                   std::string(ZEP_BUILD_DIR) + "/CPackConfig.cmake", "-B", directory};
  run.timeoutSeconds = 300;
  return runProgram("/usr/bin/env", run);
}

std::vector<std::string> packagesIn(const TempDir& directory) {
  std::vector<std::string> packages;
  for (const std::string& entry : directory.entries()) {
    if (entry.size() > 4 && entry.ends_with(".deb")) packages.push_back(directory.file(entry));
  }
  return packages;
}

// The packages are made once for all the tests: cpack strips and scans
// every file.
class DebianPackages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::string(ZEP_LINTIAN).empty()) return;
    directory_ = std::make_unique<TempDir>();
    cpack_ = makePackages(directory_->path());
    packages_ = packagesIn(*directory_);
    madeAt_ = std::time(nullptr);
  }
  static void TearDownTestSuite() {
    packages_.clear();
    directory_.reset();
  }
  void SetUp() override {
    if (std::string(ZEP_LINTIAN).empty()) GTEST_SKIP() << "lintian was not found when this build was configured";
    ASSERT_EQ(cpack_.exitStatus, 0) << cpack_.output;
    ASSERT_FALSE(packages_.empty()) << cpack_.output;
  }

  static std::unique_ptr<TempDir> directory_;
  static ProgramResult cpack_;
  static std::vector<std::string> packages_;
  static std::time_t madeAt_;
};

std::unique_ptr<TempDir> DebianPackages::directory_;
ProgramResult DebianPackages::cpack_;
std::vector<std::string> DebianPackages::packages_;
std::time_t DebianPackages::madeAt_;

TEST_F(DebianPackages, LintianFindsNoErrorAndNoWarning) {
  ProgramRun run;
  run.arguments = packages_;
  run.timeoutSeconds = 300;
  const ProgramResult result = runProgram(ZEP_LINTIAN, run);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  }
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The changelog is NEWS.md's entries in its order, the packages' version
// first, and is what every package carries.
TEST_F(DebianPackages, ChangelogIsNewsWithTheirVersionFirst) {
  const std::string version = controlField(packages_.front(), "Version");
  ASSERT_FALSE(version.empty());
  const std::string changelog = textOf(readFile(std::string(ZEP_BUILD_DIR) + "/debian/changelog"));
  EXPECT_TRUE(changelog.starts_with("zep (" + version + ") ")) << changelog.substr(0, changelog.find('\n'));
  for (const std::string& package : packages_) EXPECT_EQ(controlField(package, "Version"), version) << package;

  std::vector<std::string> newsVersions;
  std::istringstream news(textOf(readFile(std::string(ZEP_SOURCE_DIR) + "/NEWS.md")));
  for (std::string line; std::getline(news, line);) {
    if (line.starts_with("## ")) newsVersions.push_back(line.substr(3, line.find(' ', 3) - 3));
  }
  std::vector<std::string> changelogVersions;
  std::istringstream entries(changelog);
  for (std::string line; std::getline(entries, line);) {
    if (line.starts_with("zep (")) changelogVersions.push_back(line.substr(5, line.find(')') - 5));
  }
  EXPECT_EQ(changelogVersions, newsVersions);
  ASSERT_FALSE(newsVersions.empty());
  EXPECT_EQ(newsVersions.front(), version);

  for (const std::string& package : packages_) {
    const std::string name = controlField(package, "Package");
    TempDir root;
    ProgramRun unpack;
    unpack.arguments = {"-x", package, root.path()};
    ASSERT_EQ(runProgram(ZEP_DPKG_DEB, unpack).exitStatus, 0);
    ProgramRun gunzip;
    gunzip.arguments = {"-dc", root.file("usr/share/doc/" + name + "/changelog.gz")};
    const ProgramResult packaged = runProgram("/bin/gzip", gunzip);
    ASSERT_EQ(packaged.exitStatus, 0) << name << ": " << packaged.output;
    EXPECT_EQ(packaged.output, changelog) << name;
  }
}

// The library's packages install side by side with those of other
// architectures: marked so, and holding nothing outside the multiarch
// directory that names this architecture.
TEST_F(DebianPackages, LibraryPackagesAreMultiArchSame) {
  const std::string multiarchDir = ZEP_LIBDIR;
  ASSERT_TRUE(multiarchDir.starts_with("lib/") && multiarchDir.find('-') != std::string::npos)
      << "this build has no multiarch library directory: " << multiarchDir;
  const std::string triplet = multiarchDir.substr(4);
  int marked = 0;
  for (const std::string& package : packages_) {
    const std::string name = controlField(package, "Package");
    if (!name.starts_with("libzep")) continue;
    SCOPED_TRACE(name);
    ++marked;
    EXPECT_EQ(controlField(package, "Multi-Arch"), "same");
    TempDir root;
    ProgramRun unpack;
    unpack.arguments = {"-x", package, root.path()};
    ASSERT_EQ(runProgram(ZEP_DPKG_DEB, unpack).exitStatus, 0);
    const std::filesystem::path usr = std::filesystem::path(root.path()) / "usr";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(usr)) {
      const std::string relative = std::filesystem::relative(entry.path(), usr).string();
      if (relative.starts_with(multiarchDir + "/") || !entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string content = textOf(readFile(entry.path().string()));
      EXPECT_FALSE(content.starts_with("\x7f" "ELF")) << relative;
      EXPECT_EQ(content.find(triplet), std::string::npos) << relative << " names " << triplet;
    }
  }
  EXPECT_EQ(marked, 2) << "libzep3 and libzep-dev";
}

// A listing of one package's files as tar gives it, numeric owners and UTC
// times to the second.
std::string listing(const std::string& package) {
  ProgramRun run;
  run.arguments = {"-c", std::string("'" ZEP_DPKG_DEB "' --fsys-tarfile '") + package +
                             "' | tar --list --verbose --numeric-owner --full-time --utc --file -"};
  const ProgramResult listed = runProgram("/bin/sh", run);
  EXPECT_EQ(listed.exitStatus, 0) << listed.output;
  return listed.output;
}

// The time the packages' files carry where SOURCE_DATE_EPOCH is not set: the
// source's last commit, or NEWS.md's newest day in a tree without history.
std::time_t expectedPackageTime() {
  ProgramRun git;
  git.arguments = {"-C", ZEP_SOURCE_DIR, "log", "-1", "--format=%ct", "--", "."};
  const ProgramResult commit = runProgram("/usr/bin/git", git);
  if (commit.exitStatus == 0 && !commit.output.empty() && commit.output[0] != '\n') {
    return static_cast<std::time_t>(std::stoll(commit.output));
  }
  ProgramRun parse;
  parse.arguments = {"-l", std::string(ZEP_BUILD_DIR) + "/debian/changelog", "-S", "Timestamp"};
  const ProgramResult changelog = runProgram("/usr/bin/dpkg-parsechangelog", parse);
  EXPECT_EQ(changelog.exitStatus, 0) << changelog.output;
  return static_cast<std::time_t>(std::stoll(changelog.output));
}

TEST_F(DebianPackages, SecondRunGivesTheSameBytes) {
  // A second later at least, so that a time stamp taken from the clock
  // would differ.
  while (std::time(nullptr) <= madeAt_ + 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TempDir again;
  const ProgramResult second = makePackages(again.path());
  ASSERT_EQ(second.exitStatus, 0) << second.output;
  const std::vector<std::string> repeated = packagesIn(again);
  ASSERT_EQ(repeated.size(), packages_.size());
  for (std::size_t i = 0; i < packages_.size(); ++i) {
    EXPECT_EQ(std::filesystem::path(repeated[i]).filename(), std::filesystem::path(packages_[i]).filename());
    EXPECT_TRUE(readFile(repeated[i]) == readFile(packages_[i])) << repeated[i] << " differs from " << packages_[i];
  }

  // Every file: root's, and of the one time.
  const std::time_t stamp = expectedPackageTime();
  char formatted[32];
  std::tm utc{};
  ASSERT_NE(::gmtime_r(&stamp, &utc), nullptr);
  ASSERT_GT(std::strftime(formatted, sizeof formatted, "%Y-%m-%d %H:%M:%S", &utc), 0U);
  for (const std::string& package : packages_) {
    SCOPED_TRACE(package);
    std::istringstream lines(listing(package));
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string mode, owner, size, day, time;
      fields >> mode >> owner >> size >> day >> time;
      EXPECT_EQ(owner, "0/0") << line;
      EXPECT_EQ(day + " " + time, formatted) << line;
      ++files;
    }
    EXPECT_GT(files, 0);
  }
}

TEST_F(DebianPackages, DevelopmentPackageNeedsItsOwnLibraryVersion) {
  bool sawDevelopmentPackage = false;
  for (const std::string& package : packages_) {
    const std::string name = controlField(package, "Package");
    if (!name.ends_with("-dev")) continue;
    sawDevelopmentPackage = true;
    // libzep-dev goes with the package of the shared library, libzep<soversion>.
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string exactVersion = " (= " + controlField(package, "Version") + ")";
    const std::string depends = controlField(package, "Depends");
    bool needsLibrary = false;
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
      if (entry.starts_with(" ")) entry.erase(0, 1);
      if (!entry.starts_with(stem) || !entry.ends_with(exactVersion)) continue;
      const std::string soversion = entry.substr(stem.size(), entry.size() - stem.size() - exactVersion.size());
      needsLibrary = needsLibrary || (!soversion.empty() && soversion.find_first_not_of("0123456789") == std::string::npos);
    }
    EXPECT_TRUE(needsLibrary) << name << " Depends: " << depends;
  }
  if (!sawDevelopmentPackage) GTEST_SKIP() << "no library is built, so there is no -dev package";
}

// The package of one name among those made, or "" when there is none.
std::string packageNamed(const std::vector<std::string>& packages, const std::string& name) {
  for (const std::string& package : packages) {
    if (controlField(package, "Package") == name) return package;
  }
  return "";
}

TEST_F(DebianPackages, PythonPackageNeedsItsLibraryAndItsPython) {
  if (std::string(ZEP_PYTHON_EXECUTABLE).empty()) GTEST_SKIP() << "the Python module is not built";
  const std::string python = packageNamed(packages_, "python3-zep");
  ASSERT_FALSE(python.empty()) << "no python3-zep among the packages";
  const std::string version = controlField(python, "Version");
  const std::string depends = controlField(python, "Depends");
  EXPECT_NE(depends.find("libzep"), std::string::npos) << depends;
  EXPECT_NE(depends.find(" (= " + version + ")"), std::string::npos) << depends;
  EXPECT_NE(depends.find("python3 (>= "), std::string::npos) << depends;
  EXPECT_NE(depends.find("python3 (<< "), std::string::npos) << depends;
  EXPECT_EQ(controlField(python, "Section"), "python");
}

// The package named `name` and the shared library's unpacked into `root`,
// as if installed there.
void unpackBesideTheLibrary(const std::vector<std::string>& packages, const std::string& name, const TempDir& root) {
  for (const std::string& package : packages) {
    const std::string unpacking = controlField(package, "Package");
    if (unpacking != name && !(unpacking.starts_with("libzep") && !unpacking.ends_with("-dev"))) continue;
    ProgramRun unpack;
    unpack.arguments = {"-x", package, root.path()};
    const ProgramResult unpacked = runProgram(ZEP_DPKG_DEB, unpack);
    ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.output;
  }
}

TEST_F(DebianPackages, PythonPackageImportsFromWhereItIsUnpacked) {
  if (std::string(ZEP_PYTHON_EXECUTABLE).empty()) GTEST_SKIP() << "the Python module is not built";
  const std::string python = packageNamed(packages_, "python3-zep");
  ASSERT_FALSE(python.empty());
  TempDir root;
  unpackBesideTheLibrary(packages_, "python3-zep", root);
  if (HasFatalFailure()) return;
  // The module finds the library beside it in the unpacked tree, as it does
  // under /usr, by its own relative search path: no LD_LIBRARY_PATH.
  ProgramRun run;
  run.arguments = {"-c",
                   "import zep, zep._zep\n"
                   "assert zep._zep.__file__.startswith('" + root.path() + "/usr/lib/python3/dist-packages/zep/')\n"
                   "maps = [l.split()[-1] for l in open('/proc/self/maps') if '/libzep.so' in l]\n"
                   "assert maps and maps[0].startswith('" + root.path() + "/usr/lib/'), maps\n"
                   "a = zep.compress(b'ABACABA')\n"
                   "assert a == bytes.fromhex('070000000400000060140609c048142e1596'), a.hex()\n"
                   "assert zep.decompress(a) == b'ABACABA'\n"
                   "print('imported')\n"};
  run.environment = {"PYTHONPATH=" + root.path() + "/usr/lib/python3/dist-packages", "PYTHONDONTWRITEBYTECODE=1"};
  if (!std::string(ZEP_PYTHON_PRELOAD).empty()) {
    run.environment.push_back("LD_PRELOAD=" ZEP_PYTHON_PRELOAD);
    run.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  }
  const ProgramResult ran = runProgram(ZEP_PYTHON_EXECUTABLE, run);
  EXPECT_EQ(ran.exitStatus, 0) << ran.output;
  EXPECT_NE(ran.output.find("imported"), std::string::npos) << ran.output;
}

TEST_F(DebianPackages, ZepDependsOnTheLibraryPackageWhereItLinksIt) {
  const std::string programs = packageNamed(packages_, "zep");
  ASSERT_FALSE(programs.empty()) << "no zep among the packages";
  TempDir root;
  unpackBesideTheLibrary(packages_, "zep", root);
  if (HasFatalFailure()) return;
  const std::string zep = root.file("usr/bin/zep");
  ProgramRun readelf;
  readelf.arguments = {"-d", zep};
  const ProgramResult dynamic = runProgram("/usr/bin/readelf", readelf);
  ASSERT_EQ(dynamic.exitStatus, 0) << dynamic.output;
  const bool needsLibrary = dynamic.output.find("Shared library: [libzep.so.3]") != std::string::npos;
  EXPECT_EQ(needsLibrary, ZEP_PROGRAM_ON_SHARED_LIBRARY != 0) << dynamic.output;
  const std::string depends = controlField(programs, "Depends");
  EXPECT_EQ(depends.find("libzep3 (= " + controlField(programs, "Version") + ")") != std::string::npos,
            ZEP_PROGRAM_ON_SHARED_LIBRARY != 0)
      << depends;
  if (!ZEP_PROGRAM_ON_SHARED_LIBRARY) return;
  // What zep takes of the library is its C calls, each of the version node
  // that brought it: no C++ symbol of libzep's insides.
  ProgramRun nm;
  nm.arguments = {"-D", "--undefined-only", zep};
  const ProgramResult undefined = runProgram("/usr/bin/nm", nm);
  ASSERT_EQ(undefined.exitStatus, 0) << undefined.output;
  int calls = 0;
  std::istringstream lines(undefined.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string symbol = line.substr(line.rfind(' ') + 1);
    if (symbol.find("zep") == std::string::npos) continue;
    EXPECT_TRUE(symbol.starts_with("zep_") && (symbol.ends_with("@ZEP_3.0") || symbol.ends_with("@ZEP_3.1")))
        << symbol;
    ++calls;
  }
  EXPECT_GT(calls, 0) << undefined.output;
}

TEST_F(DebianPackages, ZepRunsOnTheLibraryUnpackedBesideIt) {
  TempDir root;
  unpackBesideTheLibrary(packages_, "zep", root);
  if (HasFatalFailure()) return;
  const std::string zep = root.file("usr/bin/zep");
  if (ZEP_PROGRAM_ON_SHARED_LIBRARY) {
    // Found from zep's own place, as under /usr: no LD_LIBRARY_PATH.
    const std::string library = loadedLibrary(zep, "libzep.so.3");
    ASSERT_FALSE(library.empty()) << "the loader finds no libzep.so.3 for " << zep;
    EXPECT_EQ(std::filesystem::canonical(library).parent_path().parent_path().parent_path(),
              std::filesystem::canonical(root.file("usr")))
        << library;
  }
  // Two files on zep's own pool (-j 2), one of them the bytes whose archive
  // zep-up's is known, the other of many input blocks; and back.
  TempDir work;
  const Bytes small = {'A', 'B', 'A', 'C', 'A', 'B', 'A'};
  Bytes large;
  for (std::uint32_t i = 0; large.size() < 3'000'000; ++i) large.push_back(static_cast<std::uint8_t>((i * i) >> 7));
  writeFile(work.file("abacaba.txt"), small);
  writeFile(work.file("large.dat"), large);
  ProgramRun compress;
  compress.directory = work.path();
  compress.arguments = {"-j", "2", "abacaba.txt", "large.dat"};
  const ProgramResult compressed = runProgram(zep, compress);
  ASSERT_EQ(compressed.exitStatus, 0) << compressed.output;
  ASSERT_EQ(work.entries(), (std::vector<std::string>{"abacaba.txt.zep", "large.dat.zep"})) << compressed.output;
  EXPECT_EQ(readFile(work.file("abacaba.txt.zep")),
            Bytes({0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x60, 0x14, 0x06, 0x09, 0xc0, 0x48, 0x14, 0x2e,
                   0x15, 0x96}));
  ProgramRun restore;
  restore.directory = work.path();
  restore.arguments = {"-d", "-j", "2", "abacaba.txt.zep", "large.dat.zep"};
  const ProgramResult restored = runProgram(zep, restore);
  ASSERT_EQ(restored.exitStatus, 0) << restored.output;
  EXPECT_EQ(readFile(work.file("abacaba.txt")), small);
  EXPECT_EQ(readFile(work.file("large.dat")), large);
}

}  // namespace
}  // namespace zep::test
