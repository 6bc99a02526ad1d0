// A whole compression in its fixed order, apart from files and screens:
// counting, the tree, the codes, and the archive, with the state it owns.
#pragma once

#include <cstdint>
#include <functional>

#include "format/archive_format.h"
#include "io/block_reader.h"
#include "encode/code_table.h"
#include "io/file.h"
#include "encode/node_table.h"
#include "encode/parallel_coding.h"
#include "io/pass_control.h"

namespace zep {

// The tables of one compression, ready to count into. Tens of kilobytes:
// made on the heap by its users.
struct CompressorRun {
  CompressorRun();

  BitValueTable bitValue{};
  NodeTable nodes;
  CodeTable codes;
  // The fast counting pass's counts of each chunk, for the coding pass.
  ChunkCounts chunkCounts;
};

// INPUT_TOO_LONG for an input whose counts would not fit the 32-bit weights.
Fault checkInputLength(std::int64_t length);

// Sorts, builds the tree, assigns the codes from the root and renumbers the
// live nodes; `root` is the root's table index. TREE_TOO_DEEP when the tree
// is too deep for the code tables.
Fault prepareCodes(CompressorRun& run, std::int16_t& root);

// The archive's length in bytes once the codes are known (after
// prepareCodes): the header, the records and the codes of every byte
// counted, and the completion.
std::int64_t plannedArchiveLength(const CompressorRun& run);

using OpenArchive = std::function<Result(std::int64_t archiveBytes, ByteSink*& archive)>;

// The step between counting and coding: the tree and codes of the counts in
// `run` (collected, sorted, built, renumbered), then, with every code known
// to fit, the archive opened at its planned length. `root` is the root's
// table index.
Result openPlannedArchive(CompressorRun& run, const PassControl& control, const OpenArchive& openArchive,
                          std::int16_t& root, ByteSink*& archive);

// Counting to the complete archive, for an input of `length` bytes (1 or
// more, within the limit) in the reader's fresh state. `openArchive` is
// called once, after the codes are known, with the archive's length to come
// (plannedArchiveLength), and says where the archive goes (nothing to stop
// with the fault it returns). Counting and coding read the reader's source
// at offsets.
// `archiveLength` is the archive's length.
Result compressInput(CompressorRun& run, InputBlockReader& reader, std::int64_t length, const PassControl& control,
                     const OpenArchive& openArchive, std::int64_t& archiveLength);

}  // namespace zep
