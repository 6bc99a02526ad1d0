// The compression sequence, in its fixed order.
#include "compressor/compression_sequence.h"

#include "shared/blockio/block_reader.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"

namespace zep {

void runCompressionSequence(Console& console, CompressorRun& run, File& input) {
  FileSource source(input);
  InputBlockReader reader(source);
  const std::int64_t length = input.length();
  countBytes(run.nodes, reader, length, console);
  checkBreak();
  collectActive(run.nodes);
  // The tree, codes, archive and report are not built yet.
  stopWithError("Path/File access error");
}

}  // namespace zep
