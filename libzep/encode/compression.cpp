// The compression steps in their fixed order.
#include "encode/compression.h"

#include "encode/encoding_pass.h"
#include "encode/fast_passes.h"
#include "encode/tree_builder.h"
#include "format/tree_writer.h"

namespace zep {

CompressorRun::CompressorRun() : bitValue(makeBitValue()) { initNodeTable(nodes); }

Fault checkInputLength(std::int64_t length) {
  if (length > MAX_INPUT_BYTES) return Fault::INPUT_TOO_LONG;
  if (length < 1) return Fault::INPUT_EMPTY;
  return Fault::NONE;
}

Fault prepareCodes(CompressorRun& run, std::int16_t& root) {
  sortActive(run.nodes);
  if (const Fault built = buildTree(run.nodes); built != Fault::NONE) return built;
  root = run.nodes.activeList[0];
  if (const Fault assigned = assignCodes(run.nodes, run.codes, root); assigned != Fault::NONE) return assigned;
  renumberNodes(run.nodes, run.codes);
  return Fault::NONE;
}

std::int64_t plannedArchiveLength(const CompressorRun& run) {
  BitStep bits;
  TreeRecords records;
  writeTree(run.nodes, run.bitValue, bits, records);
  auto streamBits = static_cast<std::uint64_t>(records.size) * 8 + static_cast<std::uint64_t>(bits.bitCount);
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (!valueOccurs(run.nodes, v)) continue;
    const auto count = static_cast<std::uint64_t>(run.nodes.byteCount[v] - COUNT_BIAS);
    streamBits += count * static_cast<std::uint64_t>(run.codes.codeLength[v] + 1);
  }
  return HEADER_BYTES + static_cast<std::int64_t>(streamBits / 8) + 1;
}

Result openPlannedArchive(CompressorRun& run, const PassControl& control, const OpenArchive& openArchive,
                          std::int16_t& root, ByteSink*& archive) {
  if (control.cancelled()) return CANCELLED_RESULT;
  collectActive(run.nodes);
  if (const Fault prepared = prepareCodes(run, root); prepared != Fault::NONE) return Result{prepared, 0};
  if (control.cancelled()) return CANCELLED_RESULT;
  // Only now, with every code known to fit, does the archive come into being.
  return openArchive(plannedArchiveLength(run), archive);
}

Result compressInput(CompressorRun& run, InputBlockReader& reader, std::int64_t length, const PassControl& control,
                     const OpenArchive& openArchive, std::int64_t& archiveLength) {
  const Result counted = countBytesFast(run.nodes, reader.source(), length, control, &run.chunkCounts);
  if (!counted) return counted;
  std::int16_t root = 0;
  ByteSink* archive = nullptr;
  if (const Result opened = openPlannedArchive(run, control, openArchive, root, archive); !opened) return opened;
  return runEncodingPass(run.nodes, run.codes, run.bitValue, root, reader, length, *archive, control, archiveLength,
                         &run.chunkCounts);
}

}  // namespace zep
