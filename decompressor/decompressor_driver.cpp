// zep-down's single flow from start-up to the rename. The restored bytes
// replace the archive only once they are complete and the archive has passed
// every check; the rename is left to the command interpreter.
#include "decompressor/decompressor_driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "decompressor/archive_restore.h"
#include "decompressor/replacement_file.h"
#include "decompressor/restore_screens.h"
#include "decompressor/usage_screen.h"
#include "shared/blockio/file_lookup.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"
#include "shared/interpreter/command_interpreter.h"

namespace zep {

std::string typedArchiveName(const std::string& commandTail) {
  const std::size_t start = commandTail.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : commandTail.substr(start);
}

std::string archiveNameFromCommandTail(const std::string& commandTail) {
  return upperCased(typedArchiveName(commandTail));
}

std::string formRenameLine(const std::string& archiveName, const std::string& originalName) {
  return "ren " + archiveName + " " + originalName;
}

namespace {

// Restores the archive at `path` and lets the restored bytes take its place.
StatusPosition restoreInPlace(Console& console, const BitValueTable& bitValue, const std::string& path) {
  File archive = File::openForReading(path);
  struct stat status {};
  if (::fstat(archive.fd(), &status) != 0) stopWithErrno(errno);
  // Only a plain file can be replaced by its restored bytes.
  if (!S_ISREG(status.st_mode)) stopWithError("Path/File access error");

  FileSource source(archive);
  // The input block and the decode tree are kilobytes: on the heap.
  const auto archiveReader = std::make_unique<ArchiveReader>(source, bitValue);
  ArchiveReader& reader = *archiveReader;
  reader.readHeader();
  checkBreak();
  reader.readCheckedTree();
  checkBreak();

  const StatusPosition position = showDecodingStart(console);
  ReplacementFile output(path, status.st_mode);
  FileSink sink(output.file());
  // A percentage is never shorter than the one before it, so the last one
  // covers all earlier ones: only the latest is put on the screen, and only
  // when a frame is drawn, once more at the end, and before the report of a
  // stop that ends the restore.
  std::int32_t shownPercent = -1;
  std::int32_t latestPercent = -1;
  const auto showLatest = [&] {
    if (latestPercent == shownPercent) return;
    showPercentage(console, position, latestPercent);
    shownPercent = latestPercent;
  };
  const KeptBackDrawing drawnOnStop(showLatest);
  reader.decodeInto(sink, [&](std::int32_t percent) {
    latestPercent = percent;
    if (console.frameDue()) showLatest();
  });
  showLatest();
  // The finish text is written over the last percentage: that one reaches
  // the terminal first, however quickly the restore went.
  console.present();
  archive.close();
  output.replaceTarget();
  return position;
}

}  // namespace

int runDecompressor(Console& console, const std::string& commandTail) {
  const BitValueTable bitValue = makeBitValue();
  console.showCursor();
  console.setColor(1, 7);
  console.clearScreen();

  const std::string archiveName = archiveNameFromCommandTail(commandTail);
  if (archiveName.empty()) {
    paintDecompressorUsage(console);
    return EXIT_FINISHED;
  }

  checkBreak();
  // A name that names no file is refused rather than created empty.
  const std::optional<std::string> path = lookUpFile(typedArchiveName(commandTail));
  if (!path) stopWithError("File not found");
  const StatusPosition position = restoreInPlace(console, bitValue, *path);
  checkBreak();

  showFinishScreen(console, position);
  const std::string originalName = console.readLine(" Enter Original Filename:");
  console.present();
  // The interpreter's verdict shows on the screen; the run ends normally either way.
  runCommandLine(formRenameLine(archiveName, originalName), console);
  return EXIT_FINISHED;
}

}  // namespace zep
