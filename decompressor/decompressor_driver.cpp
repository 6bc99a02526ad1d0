// SPDX-License-Identifier: MIT
// zep-down's single flow from start-up to the rename. The restored bytes
// replace the archive only once they are complete and the archive has passed
// every check; the rename is left to the command interpreter, which moves
// only the restored file.
#include "decompressor/decompressor_driver.h"

#include <algorithm>
#include <string>
#include <vector>
#include <optional>

#include "decompressor/replacement_file.h"
#include "decompressor/restore_screens.h"
#include "decompressor/usage_screen.h"
#include "shared/signals/stop_signals.h"
#include "shared/stop/run_stop.h"
#include "shared/files/file_lookup.h"
#include "shared/interpreter/command_interpreter.h"
#include "shared/interpreter/rename_line.h"
#include "shared/interpreter/command_tail.h"
#include "shared/interpreter/named_file.h"
#include "stages.h"

namespace zep {

namespace {

// Ends the run unless `facts` are those of a plain file, the only kind whose
// place restored bytes can take. A FIFO, a socket or a device has no length
// the system reports, so it is refused as an empty file is.
void refuseAllButPlainFiles(const FileFacts& facts) {
  if (facts.kind == FileKind::DIRECTORY) stopWithError("Path/File access error");
  if (facts.kind != FileKind::PLAIN_FILE) stopOnFault(Result{Fault::SHORT_HEADER, 0});
}

FileFacts factsOf(const File& file) {
  FileFacts facts;
  if (const int error = factsOfOpen(file.fd(), facts)) stopWithErrno(error);
  return facts;
}

// The archive, opened for reading. What the name leads to is looked at before
// it is opened, so that a device is never opened, and the opening does not
// wait, so that a FIFO put under the name meanwhile cannot hold the run.
File openArchive(const std::string& path) {
  FileFacts named;
  if (const int error = factsOfNamed(path, named)) stopWithErrno(error);
  refuseAllButPlainFiles(named);
  File archive;
  stopOnFault(openNamedForReading(path, archive));
  return archive;
}

// The percentages on the decoding screen. A percentage is never shorter than
// the one before it, so the last one covers all earlier ones: only the latest
// is put on the screen, and only when a frame is drawn, once more at the end,
// and before the report of a stop that ends the restore.
class PercentageObserver final : public PassObserver {
 public:
  PercentageObserver(Console& console, const StatusPosition& position, std::int32_t originalSize)
      : console_(console), position_(position), originalSize_(originalSize) {}
  void restored(std::int64_t bytesRestored) override {
    latestPercent_ = percentDone(bytesRestored, originalSize_);
    if (console_.frameDue()) showLatest();
  }
  void showLatest() {
    if (latestPercent_ == shownPercent_) return;
    showPercentage(console_, position_, latestPercent_);
    shownPercent_ = latestPercent_;
  }

 private:
  Console& console_;
  StatusPosition position_;
  std::int32_t originalSize_;
  std::int32_t shownPercent_ = -1;
  std::int32_t latestPercent_ = -1;
};

// An archive's length is exact, so whatever follows it is something else:
// another archive joined to it, or bytes that would be lost when the restore
// takes the file's place. Only transfer padding may go with the archive;
// anything else ends the run before the archive is replaced.
void refuseTrailingBytes(const File& archive, std::int64_t archiveBytes) {
  const std::int64_t trailing = factsOf(archive).length - archiveBytes;
  if (trailing <= 0) return;
  if (trailing < static_cast<std::int64_t>(TRANSFER_BLOCK_BYTES)) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(trailing));
    int error = 0;
    const std::int64_t got = readNamedAt(archive, bytes.data(), bytes.size(), archiveBytes, error);
    if (got < 0) stopWithErrno(error);
    if (isTransferPadding(bytes.data(), static_cast<std::size_t>(got))) return;
  }
  stopWithError(std::to_string(trailing) + " bytes follow the archive: zep -d restores joined archives");
}

// Where the finish screen goes, and the file the restore made.
struct RestoredFile {
  StatusPosition position;
  FileIdentity identity;
  // Restored in full from an archive cut right after its last code.
  bool lacksLastByte = false;
};

// Restores the archive at `path` and lets the restored bytes take its place.
RestoredFile restoreInPlace(Console& console, const std::string& path) {
  File archive = openArchive(path);
  const FileFacts opened = factsOf(archive);
  // What was opened may not be what was looked at.
  refuseAllButPlainFiles(opened);

  FileRestore restore(archive, &cancelFlag());
  stopOnFault(restore.takeRoom());
  stopOnFault(restore.readHeader());
  checkStopSignal();
  stopOnFault(restore.readCheckedTree());
  stopOnFault(restore.checkLength(opened.length));
  checkStopSignal();

  const StatusPosition position = showDecodingStart(console);
  ReplacementFile output(path, archive);
  output.reserve(roomToTake(restore.info()));
  // The archive is replaced only after a sync of what took its place, whose
  // writes the restore starts as the file grows.
  PercentageObserver observer(console, position, restore.info().originalSize);
  std::int64_t archiveBytes = 0;
  const Result decoded = restore.decodeToEnd(output.file(), observer, archiveBytes);
  // A stop shows the latest percentage too.
  observer.showLatest();
  stopOnFault(decoded);
  refuseTrailingBytes(archive, archiveBytes);
  // The finish text is written over the last percentage: that one reaches
  // the terminal first, however quickly the restore went.
  console.present();
  stopOnFault(archive.close());
  output.replaceArchive();
  return RestoredFile{position, output.identity(), restore.lacksLastByte()};
}

}  // namespace

int runDecompressor(Console& console, const std::string& commandTail) {
  console.showCursor();
  console.setColor(1, 7);
  console.clearScreen();

  const std::string archiveName = upperCasedArchiveName(commandTail);
  if (archiveName.empty()) {
    paintDecompressorUsage(console);
    return EXIT_FINISHED;
  }

  checkStopSignal();
  // A name that names no file is refused rather than created empty.
  const std::optional<std::string> path = lookUpFile(typedArchiveName(commandTail));
  if (!path) stopWithError("File not found");
  const RestoredFile restored = restoreInPlace(console, *path);
  checkStopSignal();

  showFinishScreen(console, restored.position, restored.lacksLastByte);
  const std::string originalName = console.readLine(" Enter Original Filename:");
  console.present();
  // No name given: the restored file keeps the archive's name, as chosen.
  if (originalName.empty()) return EXIT_FINISHED;
  const CommandOutcome outcome =
      runCommandLine(renameLine(archiveName, originalName), RenameIntent{*path, restored.identity, originalName});
  if (outcome.done()) return EXIT_FINISHED;
  // The restored file stays under the archive's name; the message says why.
  console.writeText(outcome.refusal, true);
  return EXIT_FAILED;
}

}  // namespace zep
