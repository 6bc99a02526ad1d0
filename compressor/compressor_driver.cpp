// zep-up's start-up, usage screen and input check.
#include "compressor/compressor_driver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "compressor/compression_sequence.h"
#include "shared/blockio/file_lookup.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"

namespace zep {

std::string typedNameFromCommandTail(const std::string& tail) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  const std::size_t end = tail.find('\r', start);
  return tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string nameFromCommandTail(const std::string& tail) {
  return upperCased(typedNameFromCommandTail(tail));
}

namespace {

// Whether the file system reports a length of 0 for what `status` describes:
// an empty file, and anything that is neither a file nor a directory (a
// device, a FIFO, a socket).
bool reportsNoBytes(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return status.st_size == 0;
  // A directory is opened like a file and fails when it is read.
  return !S_ISDIR(status.st_mode);
}

// The input check's open: nothing when `path` names nothing with bytes to
// compress, so that the run gives the not-found report at once.
std::optional<File> openInput(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || reportsNoBytes(named)) return std::nullopt;
  // Without waiting: a FIFO put in the file's place meanwhile must not block
  // the open; what was opened is looked at again.
  File input = File::open(path, O_RDONLY | O_NONBLOCK);
  struct stat opened {};
  if (::fstat(input.fd(), &opened) != 0) stopWithErrno(errno);
  if (reportsNoBytes(opened)) return std::nullopt;
  return input;
}

}  // namespace

void paintCompressorUsage(Console& console) {
  const std::string boxLine(78, '\xC4');  // ─
  console.setColor(8);
  for (int row = 1; row <= 6; ++row) console.writeText("", true);
  console.writeText(std::string(31, ' ') + "ZeP ", false);
  console.setColor(1);
  console.writeText("Version 2.o", true);
  console.setColor(9);
  console.writeText(std::string(27, ' ') + "File Compression Utility", true);
  for (int row = 9; row <= 11; ++row) console.writeText("", true);
  console.setColor(8);
  console.writeText("\xD6" + boxLine + "\xB7", true);  // ╓ ─ ╖
  console.writeText("\xBA Command Line Structure:" + std::string(54, ' ') + "\xBA", true);
  console.writeText("\xBA" + std::string(26, ' ') + "C:\\> ZEP-UP <File2Zep>" + std::string(30, ' ') + "\xBA", true);
  console.writeText("\xD3" + boxLine + "\xBD", true);  // ╙ ─ ╜
}

int runCompressor(Console& console, const std::string& commandTail) {
  console.showCursor();
  // The node and code tables are tens of kilobytes: on the heap, so that the
  // run holds under a small stack limit.
  const auto runState = std::make_unique<CompressorRun>();
  CompressorRun& run = *runState;
  run.bitValue = makeBitValue();
  initNodeTable(run.nodes);
  console.setColor(17, 7);
  console.clearScreen();

  run.inputName = nameFromCommandTail(commandTail);
  if (run.inputName.empty() || run.inputName.find_first_not_of(' ') == std::string::npos) {
    paintCompressorUsage(console);
    return EXIT_FINISHED;
  }

  console.writeText("Analyzing Input File...", false);
  console.present();
  checkBreak();
  const std::optional<std::string> path = lookUpFile(typedNameFromCommandTail(commandTail));
  std::optional<File> input;
  if (path) input = openInput(*path);
  if (!input) {
    console.writeText("", true);
    console.writeText(run.inputName + " File Not Found", true);
    return EXIT_FAILED;
  }
  return runCompressionSequence(console, run, *input);
}

}  // namespace zep
