// The decoding pass on the fast path: the archive taken in large windows,
// each byte decoded by table lookups (fast_decoder.h), the restored bytes
// written in large pieces. It goes on from exactly where the tree reader
// stopped, and stops exactly where the bit-by-bit pass would: at an absent
// branch, or as soon as the codes would need a byte past the archive's end.
#pragma once

#include <cstdint>

#include "libzep/archive_format.h"
#include "libzep/bit_reader.h"
#include "libzep/file.h"
#include "libzep/pass_control.h"
#include "libzep/tree_reader.h"

namespace zep {

// Restores header.originalSize bytes into `restored`. `bits` is the reader
// the tree records were read through, over `source`; the tree must have
// passed the archive checks. Faults as decodeBytes gives them.
Result decodeBytesFast(BitReader& bits, ByteSource& source, const DecodeTree& tree, const ArchiveHeader& header,
                       ByteSink& restored, const PassControl& control);

}  // namespace zep
