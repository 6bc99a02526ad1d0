// The encoding pass: the header and the tree records straight to the
// archive, then the input read a second time and every byte's code appended
// to the same bit stream through the output block, then the completion bits.
#pragma once

#include <cstdint>
#include <functional>

#include "compressor/bit_step.h"
#include "compressor/code_table.h"
#include "compressor/node_table.h"
#include "compressor/progress_report.h"
#include "compressor/tree_writer.h"
#include "shared/archive/archive_format.h"
#include "shared/blockio/block_reader.h"
#include "shared/blockio/block_writer.h"
#include "shared/blockio/file.h"

namespace zep {

// originalSize, the highest compact index and the root's compact index.
ArchiveHeader makeArchiveHeader(std::int64_t inputLength, const CodeTable& codes, std::int16_t root);

// Called with bytesDone every PROGRESS_INTERVAL input bytes.
using ProgressBlock = std::function<void(std::int64_t bytesDone)>;

// The coding loop in its plain form: `length` bytes taken one by one, and
// the bits codeBits(b, 0..codeLength(b)) of each through the bit step into
// the output block. It is the reference any faster coding loop must match.
void codeInputBytes(InputBlockReader& reader, OutputBlockWriter& writer, const CodeTable& codes, BitStep& bits,
                    std::int64_t length, const ProgressBlock& progressBlock);

// Fills the byte in progress with zero bits (a whole zero byte when none is
// pending) and writes what the output block holds. T bits of records and
// codes therefore take floor(T / 8) + 1 bytes.
void completeStream(BitStep& bits, OutputBlockWriter& writer);

// Header, records, start line, codes, completion: the whole archive into
// `archive`, which must be empty. The reader is rewound before the codes.
// Returns the archive's length in bytes.
std::int64_t runEncodingPass(const NodeTable& nodes, const CodeTable& codes, const BitValueTable& bitValue,
                             std::int16_t root, InputBlockReader& reader, std::int64_t length, ByteSink& archive,
                             ProgressReport& report);

}  // namespace zep
