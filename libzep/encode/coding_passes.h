// SPDX-License-Identifier: MIT
// The counting and coding passes over an input read at offsets, wired to
// the observer and the archive: threaded chunked reading, interleaved count
// tables and word-packed codes (parallel_coding.h). The archive goes out
// front to back: the header and the tree records straight to the archive in
// one write, then every byte's code appended to the same bit stream, then
// the completion bits. What they write and count is what plain byte-by-byte
// passes give (the tests keep those as their oracle), and the observer
// hears the same figures.
#pragma once

#include <cstdint>

#include "format/archive_format.h"
#include "common/bit_stream.h"
#include "common/block_reader.h"
#include "encode/code_table.h"
#include "encode/packed_codes.h"
#include "encode/tree_writer.h"
#include "common/file.h"
#include "encode/node_table.h"
#include "encode/parallel_coding.h"
#include "common/pass_control.h"

namespace zep {

// Counts every byte of `input` and adds the counts into the count nodes and
// byteCount; each chunk's into `perChunk` when given (ChunkCounts).
Result countInput(NodeTable& nodes, const ByteSource& input, std::int64_t length, const PassControl& control,
                  ChunkCounts* perChunk = nullptr);

// Every occurring value's code as one word; `maxLength` the longest of them.
PackedCodeTable packCodes(const NodeTable& nodes, const CodeTable& codes, int& maxLength);

// The coding loop and the completion bits over `input`, continuing the bits
// the tree records left in `bits`. `directBytes` is the header and record
// bytes already in the archive; `written` the bytes this pass wrote.
// INPUT_CHANGED when the input's bytes are no longer the ones counted.
// `perChunk` the counting pass's counts of each chunk, when it kept them.
Result codeInput(const ByteSource& input, std::int64_t length, const NodeTable& nodes, const CodeTable& codes,
                 BitStep& bits, ByteSink& archive, std::int64_t directBytes, const PassControl& control,
                 std::int64_t& written, const ChunkCounts* perChunk = nullptr);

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
