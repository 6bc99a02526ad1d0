// SPDX-License-Identifier: MIT
// The counting and coding passes over an input read at offsets, on the fast
// paths: threaded chunked reading, interleaved count tables and word-packed
// codes. What they write and count is what plain byte-by-byte passes give
// (the tests keep those as their oracle), and the observer hears the same
// figures.
#pragma once

#include <cstdint>

#include "common/bit_stream.h"
#include "encode/code_table.h"
#include "encode/fast_encoder.h"
#include "common/file.h"
#include "encode/node_table.h"
#include "encode/parallel_coding.h"
#include "common/pass_control.h"

namespace zep {

// Counts every byte of `input` and adds the counts into the count nodes and
// byteCount; each chunk's into `perChunk` when given (ChunkCounts).
Result countBytesFast(NodeTable& nodes, const ByteSource& input, std::int64_t length, const PassControl& control,
                      ChunkCounts* perChunk = nullptr);

// Every occurring value's code as one word; `maxLength` the longest of them.
PackedCodeTable packCodes(const NodeTable& nodes, const CodeTable& codes, int& maxLength);

// The coding loop and the completion bits over `input`, continuing the bits
// the tree records left in `bits`. `directBytes` is the header and record
// bytes already in the archive; `written` the bytes this pass wrote.
// INPUT_CHANGED when the input's bytes are no longer the ones counted.
// `perChunk` the counting pass's counts of each chunk, when it kept them.
Result codeInputFast(const ByteSource& input, std::int64_t length, const NodeTable& nodes, const CodeTable& codes,
                     BitStep& bits, ByteSink& archive, std::int64_t directBytes, const PassControl& control,
                     std::int64_t& written, const ChunkCounts* perChunk = nullptr);

}  // namespace zep
