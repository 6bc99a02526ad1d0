// The counting and coding passes over a file, on the fast paths: threaded
// chunked reading, interleaved count tables, word-packed codes, and a screen
// that is brought up to date only when a frame is drawn. What they leave on
// the screen and in the archive is what the byte-by-byte passes leave.
#pragma once

#include <cstdint>

#include "compressor/bit_step.h"
#include "compressor/code_table.h"
#include "compressor/fast_encoder.h"
#include "compressor/node_table.h"
#include "compressor/progress_report.h"
#include "shared/blockio/file.h"
#include "shared/console/console.h"

namespace zep {

// countBytes over `input`: the same counts, byteCount and "." marks (one per
// 10000-byte block the byte-by-byte reader would load).
void countBytesFast(NodeTable& nodes, const File& input, std::int64_t length, Console& console);

// Every occurring value's code as one word; `maxLength` the longest of them.
PackedCodeTable packCodes(const NodeTable& nodes, const CodeTable& codes, int& maxLength);

// The coding loop and the completion bits over `input`, continuing the bits
// the tree records left in `bits`. `directBytes` is the header and record
// bytes already in the archive. Returns the bytes this pass wrote.
std::int64_t codeInputFast(const File& input, std::int64_t length, const NodeTable& nodes, const CodeTable& codes,
                           BitStep& bits, ByteSink& archive, std::int64_t directBytes, ProgressReport& report,
                           Console& console);

}  // namespace zep
