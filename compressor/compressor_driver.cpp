// SPDX-License-Identifier: MIT
// zep-up's start-up, usage screen and input check.
#include "compressor/compressor_driver.h"

#include <optional>

#include "compressor/compression_sequence.h"
#include "compressor/usage_screen.h"
#include "shared/stop/run_stop.h"
#include "shared/files/file_lookup.h"
#include "shared/interpreter/command_tail.h"
#include "shared/interpreter/named_file.h"

namespace zep {

namespace {

// Whether the file system reports a length of 0 for what `facts` describe:
// an empty file, and anything that is neither a file nor a directory (a
// device, a FIFO, a socket).
bool reportsNoBytes(const FileFacts& facts) {
  if (facts.kind == FileKind::PLAIN_FILE) return facts.length == 0;
  // A directory is opened like a file and fails when it is read.
  return facts.kind != FileKind::DIRECTORY;
}

// The input check's open: nothing when `path` names nothing with bytes to
// compress, so that the run gives the not-found report at once.
std::optional<File> openInput(const std::string& path) {
  FileFacts named;
  if (factsOfNamed(path, named) != 0 || reportsNoBytes(named)) return std::nullopt;
  // Without waiting: a FIFO put in the file's place meanwhile must not block
  // the open; what was opened is looked at again.
  File input;
  stopOnFault(openNamedForReading(path, input));
  FileFacts opened;
  if (const int error = factsOfOpen(input.fd(), opened)) stopWithErrno(error);
  if (reportsNoBytes(opened)) return std::nullopt;
  return input;
}

}  // namespace

int runCompressor(Console& console, const std::string& commandTail) {
  console.showCursor();
  FileCompression compression;
  stopOnFault(compression.takeRoom());
  console.setColor(17, 7);
  console.clearScreen();

  const std::string inputName = upperCasedInputName(commandTail);
  if (inputName.empty() || inputName.find_first_not_of(' ') == std::string::npos) {
    paintCompressorUsage(console);
    return EXIT_FINISHED;
  }

  console.writeText("Analyzing Input File...", false);
  console.present();
  checkStopSignal();
  const std::optional<std::string> path = lookUpFile(typedInputName(commandTail));
  std::optional<File> input;
  if (path) input = openInput(*path);
  if (!input) {
    console.writeText("", true);
    console.writeText(inputName + " File Not Found", true);
    return EXIT_FAILED;
  }
  return runCompressionSequence(console, compression, inputName, *input);
}

}  // namespace zep
