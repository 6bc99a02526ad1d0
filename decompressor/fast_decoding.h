// The decoding pass on the fast path: the archive taken in large windows,
// each byte decoded by table lookups (fast_decoder.h), the restored bytes
// written in large pieces. It goes on from exactly where the tree reader
// stopped, and stops exactly where the bit-by-bit pass would: at an absent
// branch, or as soon as the codes would need a byte past the archive's end.
#pragma once

#include <cstdint>

#include "decompressor/bit_reader.h"
#include "decompressor/decoding_pass.h"
#include "decompressor/tree_reader.h"
#include "shared/archive/archive_format.h"
#include "shared/blockio/block_reader.h"
#include "shared/blockio/file.h"

namespace zep {

// Restores header.originalSize bytes into `restored`. `input` and `bits` are
// the readers the tree records were read through, over `source`; the tree
// must have passed the archive checks.
void decodeBytesFast(InputBlockReader& input, BitReader& bits, ByteSource& source, const DecodeTree& tree,
                     const ArchiveHeader& header, ByteSink& restored, const DecodeProgress& progress);

}  // namespace zep
