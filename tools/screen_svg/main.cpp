// SPDX-License-Identifier: MIT
// zep-screens OUTPUT_DIRECTORY: runs the real drivers in-process on a fixed
// input inside a scratch directory and writes their final screens as SVG
// pictures: zep-up-usage.svg, zep-up-finished.svg, zep-down-usage.svg and
// zep-down-finished.svg.
// The input is generated, so the pictures come out the same on every run.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "compressor/compressor_driver.h"
#include "decompressor/decompressor_driver.h"
#include "shared/console/console.h"
#include "shared/stop/run_stop.h"
#include "tools/screen_svg/screen_svg.h"

namespace fs = std::filesystem;

namespace {

// About 30 KB of plain text: enough for several "." marks while counting and
// many progress blocks, and a text that compresses as text does.
std::string sampleText() {
  static const std::vector<std::string> sentences = {
      "ZeP packs one file at a time with a code built from its own byte counts.",
      "Frequent bytes get short codes, rare bytes get long ones.",
      "The archive starts with the original size and the shape of the code tree.",
      "Restoring walks the tree from the root, one bit at a time, to each leaf.",
      "Nothing a user owns is replaced until its replacement is complete.",
  };
  std::string text;
  for (int line = 1; text.size() < 30000; ++line) {
    const std::string& sentence = sentences[static_cast<std::size_t>(line) % sentences.size()];
    text += "Line " + std::to_string(line) + ": " + sentence + "\n";
  }
  return text;
}

// The scratch directory the drivers work in; left for the original working
// directory and removed when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory() : home_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "zep-screens-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path_ = pattern;
    fs::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::current_path(home_, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  fs::path home_;
  fs::path path_;
};

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
}

// Standard input carries the answer to the restore's prompt, as a script
// that pipes the name in would give it.
void answerOnStandardInput(const std::string& answer) {
  int ends[2];
  if (::pipe(ends) != 0) throw fs::filesystem_error("pipe", std::error_code(errno, std::generic_category()));
  const bool written = ::write(ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
  ::close(ends[1]);
  if (!written || ::dup2(ends[0], 0) < 0) throw fs::filesystem_error("stdin", std::error_code(errno, std::generic_category()));
  ::close(ends[0]);
}

// A console that draws nothing: the run paints only the screen model.
zep::TerminalSettings quietSettings() { return zep::TerminalSettings{}; }

// Runs `run` on a fresh console and writes its final screen to `target`.
// Returns false, with the reason on standard error, when the run stopped.
bool picture(const fs::path& target, const std::function<int(zep::Console&)>& run) {
  zep::Console console(quietSettings());
  try {
    const int status = run(console);
    if (status != zep::EXIT_FINISHED) {
      std::fprintf(stderr, "zep-screens: %s: the run ended with status %d\n", target.filename().c_str(), status);
      return false;
    }
  } catch (const zep::RunStop& stop) {
    std::fprintf(stderr, "zep-screens: %s: the run stopped: %s\n", target.filename().c_str(), stop.message.c_str());
    return false;
  }
  writeFile(target, zep::renderScreenSvg(console.screen));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zep-screens OUTPUT_DIRECTORY\n");
    return 2;
  }
  try {
    const fs::path output = fs::absolute(argv[1]);
    fs::create_directories(output);
    bool allDrawn = true;
    ScratchDirectory scratch;

    allDrawn &= picture(output / "zep-up-usage.svg", [](zep::Console& c) { return zep::runCompressor(c, ""); });

    allDrawn &= picture(output / "zep-down-usage.svg", [](zep::Console& c) { return zep::runDecompressor(c, ""); });

    writeFile("README.TXT", sampleText());
    allDrawn &= picture(output / "zep-up-finished.svg",
                        [](zep::Console& c) { return zep::runCompressor(c, "README.TXT"); });

    // The restored file must not meet the original's name, which the rename
    // would refuse to overwrite.
    fs::remove("README.TXT");
    answerOnStandardInput("README.TXT\n");
    allDrawn &= picture(output / "zep-down-finished.svg",
                        [](zep::Console& c) { return zep::runDecompressor(c, "README.ZEP"); });
    return allDrawn ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zep-screens: %s\n", error.what());
    return 1;
  }
}
