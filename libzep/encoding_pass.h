// The encoding pass: the header and the tree records straight to the
// archive in one write, then the input read a second time and every byte's code appended
// to the same bit stream through the output block, then the completion bits.
#pragma once

#include <cstdint>
#include <functional>

#include "libzep/archive_format.h"
#include "libzep/bit_step.h"
#include "libzep/block_reader.h"
#include "libzep/block_writer.h"
#include "libzep/code_table.h"
#include "libzep/coding_path.h"
#include "libzep/file.h"
#include "libzep/node_table.h"
#include "libzep/parallel_coding.h"
#include "libzep/pass_control.h"
#include "libzep/tree_writer.h"

namespace zep {

// originalSize, the highest compact index and the root's compact index.
ArchiveHeader makeArchiveHeader(std::int64_t inputLength, const CodeTable& codes, std::int16_t root);

// Called with bytesDone every PROGRESS_INTERVAL input bytes.
using ProgressBlock = std::function<void(std::int64_t bytesDone)>;

// The coding loop in its plain form: `length` bytes taken one by one, and
// the bits codeBits(b, 0..codeLength(b)) of each through the bit step into
// the output block. It is the reference any faster coding loop must match.
// Stops at the first progress point after the input or the output failed.
Result codeInputBytes(InputBlockReader& reader, OutputBlockWriter& writer, const CodeTable& codes, BitStep& bits,
                      std::int64_t length, const ProgressBlock& progressBlock);

// Fills the byte in progress with zero bits (a whole zero byte when none is
// pending) and writes what the output block holds. T bits of records and
// codes therefore take floor(T / 8) + 1 bytes.
void completeStream(BitStep& bits, OutputBlockWriter& writer);

// Header, records, codes, completion: the whole archive into `archive`,
// which must be empty; `archiveLength` its length in bytes. On the fast path
// the codes are read from the reader's source at offsets; on the plain one
// the reader is rewound and read again. The observer hears when the header
// and the records are written (treeWritten), then of the codes.
Result runEncodingPass(const NodeTable& nodes, const CodeTable& codes, const BitValueTable& bitValue,
                       std::int16_t root, InputBlockReader& reader, std::int64_t length, ByteSink& archive,
                       const PassControl& control, CodingPath path, std::int64_t& archiveLength,
                       const ChunkCounts* chunkCounts = nullptr);

}  // namespace zep
