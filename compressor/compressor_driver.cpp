// zep-up's start-up, usage screen and input check.
#include "compressor/compressor_driver.h"

#include <sys/stat.h>

#include <memory>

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
  struct stat status {};
  if (!path || ::stat(path->c_str(), &status) != 0 || (S_ISREG(status.st_mode) && status.st_size == 0)) {
    console.writeText("", true);
    console.writeText(run.inputName + " File Not Found", true);
    return EXIT_FAILED;
  }
  File input = File::openForReading(*path);
  runCompressionSequence(console, run, input);
  return EXIT_FINISHED;
}

}  // namespace zep
