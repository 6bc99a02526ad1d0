// SPDX-License-Identifier: MIT
// The compression steps in their fixed order.
#include "encode/compression.h"

#include "encode/coding_passes.h"
#include "encode/tree_builder.h"
#include "encode/tree_writer.h"

namespace zep {

// Compresses an input in two readings: the first counts its bytes, the second writes their codes.
// Between them the counts held in the book become a tree, codes and compact node indexes, from
// which the archive's exact length is worked out before it is opened. The steps share one CodeBook
// and change it in place, so their order is fixed.
CodeBook::CodeBook() { initNodeTable(nodes); }

// `root` stays an index into the node table even after the renumbering; makeArchiveHeader turns it
// into the compact one through newIndex.
Fault prepareCodes(CodeBook& book, std::int16_t& root) {
  sortActive(book.nodes);
  if (const Fault built = buildTree(book.nodes); built != Fault::NONE) return built;
  root = book.nodes.activeList[0];
  if (const Fault assigned = assignCodes(book.nodes, book.codes, root); assigned != Fault::NONE) return assigned;
  renumberNodes(book.nodes, book.codes);
  return Fault::NONE;
}

// Writes the tree records into a scratch buffer only to measure them, so the book must already be
// renumbered, as it is for the real write.
std::int64_t plannedArchiveLength(const CodeBook& book) {
  BitStep bits;
  TreeRecords records;
  writeTree(book.nodes, bits, records);
  auto streamBits = static_cast<std::uint64_t>(records.size) * 8 + static_cast<std::uint64_t>(bits.bitCount);
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (!valueOccurs(book.nodes, v)) continue;
    const auto count = static_cast<std::uint64_t>(book.nodes.byteCount[v] - COUNT_BIAS);
    streamBits += count * static_cast<std::uint64_t>(book.codes.codeLength[v] + 1);
  }
  // The completion byte is added even when no bits are pending: 19 stream bits take 2 + 1 bytes,
  // 16 also take 2 + 1.
  return HEADER_BYTES + static_cast<std::int64_t>(streamBits / 8) + 1;
}

Result openPlannedArchive(CodeBook& book, const PassControl& control, const OpenArchive& openArchive,
                          std::int16_t& root, ByteSink*& archive) {
  if (control.cancelled()) return CANCELLED_RESULT;
  collectActive(book.nodes);
  if (const Fault prepared = prepareCodes(book, root); prepared != Fault::NONE) return Result{prepared, 0};
  if (control.cancelled()) return CANCELLED_RESULT;
  // Only now, with every code known to fit, does the archive come into being.
  return openArchive(plannedArchiveLength(book), archive);
}

Result compressInput(CodeBook& book, InputBlockReader& reader, std::int64_t length, const PassControl& control,
                     const OpenArchive& openArchive, std::int64_t& archiveLength) {
  // Each chunk's counts, kept by the counting pass for the coding pass.
  ChunkCounts chunkCounts;
  const Result counted = countInput(book.nodes, reader.source(), length, control, &chunkCounts);
  if (!counted) return counted;
  std::int16_t root = 0;
  ByteSink* archive = nullptr;
  if (const Result opened = openPlannedArchive(book, control, openArchive, root, archive); !opened) return opened;
  return runEncodingPass(book.nodes, book.codes, root, reader, length, *archive, control,
                         archiveLength, &chunkCounts);
}

}  // namespace zep
