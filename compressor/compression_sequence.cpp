// SPDX-License-Identifier: MIT
// The compression sequence, in its fixed order.
#include "compressor/compression_sequence.h"

#include <cerrno>
#include <optional>

#include "compressor/progress_report.h"
#include "compressor/work_file.h"
#include "shared/signals/stop_signals.h"
#include "shared/stop/run_stop.h"
#include "shared/files/file_identity.h"
#include "shared/files/name_rules.h"
#include "shared/interpreter/command_interpreter.h"
#include "shared/interpreter/rename_line.h"

namespace zep {

int runCompressionSequence(Console& console, FileCompression& compression, const std::string& inputName,
                           File& input) {
  std::int64_t length = 0;
  stopOnFault(input.length(length));
  stopOnFault(Result{checkInputLength(length), 0});
  // Refused before an input byte is read; the locked opening checks again.
  refuseInputAsWorkFile(input, WORK_FILE_NAME);

  ProgressReport report(console, length);
  std::optional<WorkFile> work;
  std::int64_t archiveLength = 0;
  // Making the work file may stop the run (a taken name, a failed call, a
  // stop signal while it waits for the name's lock): within the compression,
  // so the stop waits until the compression has returned.
  HeldStop workFileStop;
  const Result compressed = compression.compress(
      input, length, report, &cancelFlag(),
      [&](std::int64_t archiveBytes, File*& archive) {
        return workFileStop.hold([&] {
          work.emplace(input, console);
          work->reserve(archiveBytes);
          archive = &work->file();
          return Result{};
        });
      },
      archiveLength);
  // The work file's stop comes before any coding, with nothing noted to draw.
  workFileStop.throwHeld();
  // A stop on the way shows the last progress block noted before it.
  report.drawNotedProgress();
  stopOnFault(compressed);

  report.showFinalReport(archiveLength);
  stopOnFault(input.close());
  work->complete();
  const FileIdentity archive = work->identity();
  console.present();
  checkStopSignal();

  // A break before the rename still removes the work file: a run that ends
  // with "*Break*" leaves nothing behind. Once the rename has run, the
  // archive stays, under its new name or, when the rename was refused,
  // under the work name.
  const CommandOutcome outcome =
      runCommandLine(renameLine(WORK_FILE_NAME, renamedArchiveName(inputName)),
                     RenameIntent{WORK_FILE_NAME, archive, renamedArchiveName(inputName)});
  work->commit();
  work->release();
  if (!outcome.done()) console.writeText(outcome.refusal, true);
  // No rename carries the archive to another file system, and a next run
  // here refuses to start while output.zep is there: say where it is and
  // what to do.
  if (outcome.moveError == EXDEV) {
    console.writeText(std::string("The archive is kept as ") + WORK_FILE_NAME + " in the current directory;", true);
    console.writeText("move it to the new name yourself before zep-up runs here again.", true);
  }
  console.writeText("", true);
  console.writeText("", true);
  return outcome.done() ? EXIT_FINISHED : EXIT_FAILED;
}

}  // namespace zep
