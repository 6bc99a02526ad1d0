// SPDX-License-Identifier: MIT
// The bit-by-bit coders: the oracle every table-driven and chunked path of
// libzep must match byte for byte, and figure for figure in what the
// observer hears. Counting goes block by block, coding one code bit at a
// time through the output block, decoding one walk down the tree per byte.
// They share libzep's header, tree and records code; the independent
// reference reader beside them shares none.
#pragma once

#include <cstdint>
#include <functional>

#include "format/archive_format.h"
#include "common/bit_stream.h"
#include "common/block_reader.h"
#include "encode/code_table.h"
#include "encode/compression.h"
#include "common/file.h"
#include "encode/node_table.h"
#include "common/pass_control.h"
#include "format/tree_reader.h"
#include "tests/support/output_block_writer.h"

namespace zep::test {

// What a walk that found no byte value gives instead of one.
inline constexpr int NO_BYTE = -1;

// One walk from `rootNode`: the byte value, or NO_BYTE at an absent child.
// The root itself is never taken for a leaf, so every byte costs at least
// one bit. A walk is cut short after as many steps as a table of
// DECODE_TREE_SIZE entries has nodes; a tree that passed checkTree has no
// longer path.
int decodeByte(BitReader& bits, const DecodeTree& tree, std::int16_t rootNode);

// Restores header.originalSize bytes (none when it is below 1) of a checked
// tree through `writer`, telling the observer every PROGRESS_INTERVAL bytes,
// and writes what the output block still holds at the end. The fault of the
// first byte that cannot be restored: CUT_OFF, ABSENT_CHILD, or what the
// input or the output met.
Result decodeBytes(BitReader& bits, const DecodeTree& tree, const ArchiveHeader& header, OutputBlockWriter& writer,
                   const PassControl& control);

// restoreArchive with decodeBytes for the codes: header, tree and codes of
// `archive` into `restored`, the first fault met.
Result restoreBitByBit(ByteSource& archive, ByteSink& restored, const PassControl& control = {});

// Counts every input byte, block by block (`length` is the input's length,
// taken once by the caller), and adds the counts. The observer hears of the
// bytes counted after each block, so one mark per block loaded can follow.
Result countBytes(NodeTable& nodes, InputBlockReader& reader, std::int64_t length, const PassControl& control);

// Called with bytesDone every PROGRESS_INTERVAL input bytes.
using ProgressBlock = std::function<void(std::int64_t bytesDone)>;

// The coding loop in its plain form: `length` bytes taken one by one, and
// the bits codeBits(b, 0..codeLength(b)) of each through the bit step into
// the output block. Stops at the first progress point after the input or
// the output failed.
Result codeInputBytes(InputBlockReader& reader, OutputBlockWriter& writer, const CodeTable& codes, BitStep& bits,
                      std::int64_t length, const ProgressBlock& progressBlock);

// Fills the byte in progress with zero bits (a whole zero byte when none is
// pending) and writes what the output block holds. T bits of records and
// codes therefore take floor(T / 8) + 1 bytes.
void completeStream(BitStep& bits, OutputBlockWriter& writer);

// compressInput with countBytes and codeInputBytes: the reader is read byte
// by byte, rewound, and read again for the codes.
Result compressBitByBit(CodeBook& book, InputBlockReader& reader, std::int64_t length, const PassControl& control,
                        const OpenArchive& openArchive, std::int64_t& archiveLength);

}  // namespace zep::test
