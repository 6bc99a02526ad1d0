// SPDX-License-Identifier: MIT
// The encoding pass: the header and the tree records straight to the
// archive in one write, then the input read a second time at offsets and
// every byte's code appended to the same bit stream, then the completion bits.
#pragma once

#include <cstdint>

#include "format/archive_format.h"
#include "common/bit_stream.h"
#include "common/block_reader.h"
#include "encode/code_table.h"
#include "common/file.h"
#include "encode/node_table.h"
#include "encode/parallel_coding.h"
#include "common/pass_control.h"
#include "encode/tree_writer.h"

namespace zep {

// originalSize, the highest compact index and the root's compact index.
ArchiveHeader makeArchiveHeader(std::int64_t inputLength, const CodeTable& codes, std::int16_t root);

// The header and the tree records, whole bytes, in one write to `archive`
// (which must be empty); the records' last bits stay in `bits` for the codes
// to continue. `directBytes` is how many bytes went out.
Result writeArchiveFront(const NodeTable& nodes, const CodeTable& codes,
                         std::int16_t root, std::int64_t length, ByteSink& archive, BitStep& bits,
                         std::int64_t& directBytes);

// Header, records, codes, completion: the whole archive into `archive`,
// which must be empty; `archiveLength` its length in bytes. The codes are
// read from the reader's source at offsets. The observer hears when the
// header and the records are written (codesBegin), then of the codes.
Result runEncodingPass(const NodeTable& nodes, const CodeTable& codes,
                       std::int16_t root, InputBlockReader& reader, std::int64_t length, ByteSink& archive,
                       const PassControl& control, std::int64_t& archiveLength,
                       const ChunkCounts* chunkCounts = nullptr);

}  // namespace zep
