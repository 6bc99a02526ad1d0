// The compression sequence, in its fixed order.
#include "compressor/compression_sequence.h"

#include <memory>
#include <optional>

#include "compressor/encoding_pass.h"
#include "compressor/fast_passes.h"
#include "compressor/tree_builder.h"
#include "compressor/work_file.h"
#include "shared/blockio/file_identity.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"
#include "shared/interpreter/command_interpreter.h"

namespace zep {

void checkInputLength(std::int64_t length) {
  if (length > MAX_INPUT_BYTES) stopWithError("Overflow");
}

std::int16_t prepareCodes(CompressorRun& run) {
  sortActive(run.nodes);
  buildTree(run.nodes);
  checkBreak();
  const std::int16_t root = run.nodes.activeList[0];
  run.codes.codeDepth = 0;
  assignCodes(run.nodes, run.codes, root);
  renumberNodes(run.nodes, run.codes);
  return root;
}

std::int64_t compressInput(CompressorRun& run, InputBlockReader& reader, std::int64_t length, Console& console,
                           ProgressReport& report, const std::function<ByteSink&()>& openArchive,
                           const File* inputFile) {
  if (inputFile != nullptr) {
    countBytesFast(run.nodes, *inputFile, length, console);
  } else {
    countBytes(run.nodes, reader, length, console);
  }
  checkBreak();
  collectActive(run.nodes);
  const std::int16_t root = prepareCodes(run);
  checkBreak();
  // Only now, with every code known to fit, does the archive come into being.
  ByteSink& archive = openArchive();
  return runEncodingPass(run.nodes, run.codes, run.bitValue, root, reader, length, archive, report, console,
                         inputFile);
}

int runCompressionSequence(Console& console, CompressorRun& run, File& input) {
  const std::int64_t length = input.length();
  checkInputLength(length);
  // Refused before an input byte is read; the locked opening checks again.
  refuseInputAsWorkFile(input, WORK_FILE_NAME);

  FileSource source(input);
  const auto reader = std::make_unique<InputBlockReader>(source);
  ProgressReport report(console, length);
  std::optional<WorkFile> work;
  std::optional<FileSink> sink;
  const std::int64_t archiveLength = compressInput(run, *reader, length, console, report, [&]() -> ByteSink& {
    work.emplace(input, console);
    sink.emplace(work->file());
    return *sink;
  }, &input);

  report.showFinalReport(archiveLength);
  input.close();
  const FileIdentity archive = identityOf(work->file());
  work->file().close();
  console.present();
  checkBreak();

  // A break before the rename still removes the work file: a run that ends
  // with "*Break*" leaves nothing behind. Once the rename has run, the
  // archive stays, under its new name or, when the rename was refused,
  // under the work name.
  const CommandOutcome outcome = runCommandLine(
      renameCommand(run.inputName), RenameIntent{work->path(), archive, renamedArchiveName(run.inputName)});
  work->commit();
  work->release();
  if (!outcome.done()) console.writeText(outcome.refusal, true);
  console.writeText("", true);
  console.writeText("", true);
  return outcome.done() ? EXIT_FINISHED : EXIT_FAILED;
}

}  // namespace zep
