// SPDX-License-Identifier: MIT
// A whole compression in its fixed order, apart from files and screens:
// counting, the tree, the codes, and the archive, on the code book it fills.
#pragma once

#include <cstdint>
#include <functional>

#include "format/archive_format.h"
#include "common/block_reader.h"
#include "encode/code_table.h"
#include "common/file.h"
#include "encode/node_table.h"
#include "encode/parallel_coding.h"
#include "common/pass_control.h"
#include "common/file_handle.h"
#include "common/progress.h"

namespace zep {

// One input's code: its counts and the tree built on them (the node table),
// and the code of every value read off that tree (the code table). Made
// ready to count into; tens of kilobytes, made on the heap by its users.
struct CodeBook {
  CodeBook();

  NodeTable nodes;
  CodeTable codes;
};

// Sorts, builds the tree, assigns the codes from the root and renumbers the
// live nodes; `root` is the root's table index. TREE_TOO_DEEP when the tree
// is too deep for the code tables.
Fault prepareCodes(CodeBook& book, std::int16_t& root);

// The archive's length in bytes once the codes are known (after
// prepareCodes): the header, the records and the codes of every byte
// counted, and the completion.
std::int64_t plannedArchiveLength(const CodeBook& book);

using OpenArchive = std::function<Result(std::int64_t archiveBytes, ByteSink*& archive)>;

// The step between counting and coding: the tree and codes of the counts in
// `book` (collected, sorted, built, renumbered), then, with every code known
// to fit, the archive opened at its planned length. `root` is the root's
// table index.
Result openPlannedArchive(CodeBook& book, const PassControl& control, const OpenArchive& openArchive,
                          std::int16_t& root, ByteSink*& archive);

// Counting into `book` to the complete archive, for an input of `length`
// bytes (1 or more, within the limit) in the reader's fresh state. `openArchive` is
// called once, after the codes are known, with the archive's length to come
// (plannedArchiveLength), and says where the archive goes (nothing to stop
// with the fault it returns). Counting and coding read the reader's source
// at offsets. `archiveLength` is the archive's length.
Result compressInput(CodeBook& book, InputBlockReader& reader, std::int64_t length, const PassControl& control,
                     const OpenArchive& openArchive, std::int64_t& archiveLength);

}  // namespace zep
