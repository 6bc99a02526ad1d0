// SPDX-License-Identifier: MIT
// An archive's codes restored in chunks, one per worker, as libzep's
// chunked decoding spreads them over threads: every worker decodes its
// stretch of the stream from its first bit as if a code started there,
// noting where its codes start over its first bits (the decode loop's
// start record), to the first code boundary at or past its end; then, chunk
// after chunk, the worker whose chunk is next decodes true codes from the
// boundary where the chunk before ended until one ends where its own
// decoder started a code (from there on its codes are the true ones), or
// decodes its chunk again from that boundary when they never meet. The
// decoding is the one decode loop's (decode/decode_loop.h), the join the
// chunked decoding's (decode/chunk_join.h). Only an archive that is the
// whole file and decodes without a fault is restored so: the script
// restores any other through the stream decoder, which says what the
// archive's fault is.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "api/run_control.h"
#include "common/block_reader.h"
#include "common/memory_io.h"
#include "decode/chunk_join.h"
#include "decode/decode_loop.h"
#include "decode/sync_analysis.h"
#include "format/archive_checks.h"
#include "format/tree_reader.h"

// zep_web.c's hand-over of output to the script, and the most it hands at once.
extern "C" void zep_web_take_output(const void* bytes, size_t size);
extern "C" size_t zep_web_output_piece_bytes(void);

namespace {

using namespace zep;

// The archive's tree and code, as every worker reads them from the file's
// first bytes, and this worker's chunk.
struct Chunks {
  ArchiveHeader header;
  DecodeTree tree;
  std::unique_ptr<DecodeTable> table;
  SyncAnalysis shape;
  std::uint64_t codeStart = 0;  // the file's bit of the first code

  // This worker's chunk: the file's bytes from `firstByte` (and the pad the
  // loop may peek into), the task that decodes its bits (counted from
  // firstByte), its codes behind room for the true codes a join puts before
  // them.
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint64_t firstByte = 0;
  std::size_t realBytes = 0;
  std::unique_ptr<std::uint8_t[]> out;
  RunTask task;
  RunResult run;
  StartRecord record;
  // After the join: the chunk's true bytes, and the bit after its last code.
  std::uint8_t* valid = nullptr;
  std::uint64_t validCodes = 0;
  std::uint64_t endBit = 0;
  std::uint64_t lastEnd = 0;
};
std::unique_ptr<Chunks> chunks;

constexpr std::uint32_t BRIDGE_ROOM = MAX_RECORD_BITS + 8;

DecodeTables tablesOf(const Chunks& c) {
  return DecodeTables{*c.table, DecodeTreeView{c.tree.nodeValue.data(), c.tree.oneChild.data(), c.tree.zeroChild.data(),
                                               c.header.rootNode}};
}

// The chunk's bytes as the loop reads them, its bits counted from firstByte.
StreamSpan spanOf(const Chunks& c) { return StreamSpan{c.bytes.get(), static_cast<std::uint64_t>(c.realBytes) * 8}; }

}  // namespace

extern "C" {

// The header and the tree from the file's first `size` bytes (all of them
// when shorter). Nonzero: a fault, or an archive whose chunks cannot be
// decoded apart (ZEP_FAULT_ARGUMENT); the script then restores the file
// through the stream decoder.
EMSCRIPTEN_KEEPALIVE int zep_web_chunks_open(const void* head, size_t size) {
  return guardedCode([&]() -> int {
    chunks = std::make_unique<Chunks>();
    Chunks& c = *chunks;
    const auto* bytes = static_cast<const std::uint8_t*>(head);
    if (size < HEADER_BYTES) return ZEP_FAULT_SHORT_HEADER;
    c.header = decodeHeader(bytes, size);
    if (const Fault fault = checkHeader(c.header); fault != Fault::NONE) return static_cast<int>(fault);
    MemorySource records(std::span(bytes + HEADER_BYTES, size - HEADER_BYTES));
    const auto input = std::make_unique<InputBlockReader>(records);
    BitReader bits(*input);
    readTree(bits, c.header.lastNode, c.tree);
    if (const Result read = bits.fault(); !read) return faultCode(read);
    if (const Fault fault = checkTree(c.tree, c.header); fault != Fault::NONE) return static_cast<int>(fault);
    const DecodeTreeView view{c.tree.nodeValue.data(), c.tree.oneChild.data(), c.tree.zeroChild.data(),
                              c.header.rootNode};
    c.shape = analyseSync(view);
    if (!c.shape.allowsChunkDecoding()) return ZEP_FAULT_ARGUMENT;
    c.table = buildDecodeTable(view);
    c.codeStart = static_cast<std::uint64_t>(HEADER_BYTES) * 8 + treeRecordBits(c.tree, c.header);
    return ZEP_OK;
  });
}

EMSCRIPTEN_KEEPALIVE double zep_web_chunks_code_start(void) { return static_cast<double>(chunks->codeStart); }
EMSCRIPTEN_KEEPALIVE double zep_web_chunks_codes(void) { return static_cast<double>(chunks->header.originalSize); }
// Chunks start on the first code's bit plus a multiple of this.
EMSCRIPTEN_KEEPALIVE int zep_web_chunks_step(void) { return std::max(chunks->shape.codeLengthStep, 1); }
// Bytes a chunk reads past its end: the longest code, and the loop's peek.
EMSCRIPTEN_KEEPALIVE int zep_web_chunks_overlap_bytes(void) { return (MAX_CODE_BITS + 7) / 8 + 1; }

// Room for the file's bytes from `first_byte` on, `size` of them: the
// script fills them (zep_web_chunk_input) before the decoding.
EMSCRIPTEN_KEEPALIVE void* zep_web_chunk_input(double first_byte, size_t size) {
  Chunks& c = *chunks;
  c.firstByte = static_cast<std::uint64_t>(first_byte);
  c.realBytes = size;
  // The script fills the bytes; only the pad the loop peeks into is zeroed
  // here.
  c.bytes.reset(new (std::nothrow) std::uint8_t[size + STREAM_PAD_BYTES]);
  if (c.bytes) std::memset(c.bytes.get() + size, 0, STREAM_PAD_BYTES);
  return c.bytes.get();
}

// Decodes the chunk from the file's bit `start_bit` to the first boundary at
// or past `goal_bit`, noting its code starts unless it is the first.
EMSCRIPTEN_KEEPALIVE int zep_web_chunk_decode(double start_bit, double goal_bit, int first) {
  return guardedCode([&]() -> int {
    Chunks& c = *chunks;
    const auto startBit = static_cast<std::uint64_t>(start_bit);
    const auto goalBit = static_cast<std::uint64_t>(goal_bit);
    const auto shortest = static_cast<std::uint64_t>(std::max(c.shape.minCodeLength, 1));
    const std::uint64_t mostCodes = (goalBit - startBit + MAX_CODE_BITS - 1) / shortest + 1;
    RunTask& task = c.task;
    task = RunTask{};
    task.room =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(mostCodes, static_cast<std::uint64_t>(c.header.originalSize)));
    // Not zeroed: only the pages the codes reach are touched.
    c.out.reset(new std::uint8_t[BRIDGE_ROOM + task.room + RUN_OUT_SLACK]);
    const std::uint64_t base = c.firstByte * 8;
    task.startBit = startBit - base;
    task.goalBit = goalBit - base;
    task.out = c.out.get() + BRIDGE_ROOM;
    if (first == 0) {
      task.record = &c.record;
      task.recordBits = MAX_RECORD_BITS;
    }
    c.run = decodeRun(tablesOf(c), spanOf(c), task);
    return ZEP_OK;
  });
}

// Joins the chunk to the codes before it, which ended on the file's bit
// `boundary` with `left` codes still to restore: as the chunked decoding
// joins its chunks. ZEP_OK with the chunk's true bytes known, or the fault
// a decoder in step with the true codes met. The first chunk is in step
// from its start.
EMSCRIPTEN_KEEPALIVE int zep_web_chunk_join(double boundary, double left, int first) {
  return guardedCode([&]() -> int {
    Chunks& c = *chunks;
    const std::uint64_t base = c.firstByte * 8;
    RunTask task = c.task;
    // The first chunk is in step from its start: it has no record to meet.
    task.record = first != 0 ? nullptr : &c.record;
    const auto wanted = static_cast<std::uint64_t>(left);
    std::uint8_t bridge[BRIDGE_ROOM];
    const ChunkJoin join = joinChunk(tablesOf(c), spanOf(c), task, c.run, static_cast<std::uint64_t>(boundary) - base,
                                     wanted, bridge, BRIDGE_ROOM);
    c.valid = join.kept;
    c.validCodes = join.keptCodes;
    if (join.keptCodes == wanted) {
      c.lastEnd = base + join.lastCodeEnd;
      return ZEP_OK;
    }
    if (join.fault != Fault::NONE) return static_cast<int>(join.fault);
    c.endBit = base + join.run.endBit;
    return ZEP_OK;
  });
}

EMSCRIPTEN_KEEPALIVE double zep_web_chunk_valid_codes(void) { return static_cast<double>(chunks->validCodes); }
EMSCRIPTEN_KEEPALIVE double zep_web_chunk_end_bit(void) { return static_cast<double>(chunks->endBit); }
// The file's bit after the archive's last code, once the last chunk is joined.
EMSCRIPTEN_KEEPALIVE double zep_web_chunk_last_end(void) { return static_cast<double>(chunks->lastEnd); }

// The chunk's true bytes to the script, in pieces.
EMSCRIPTEN_KEEPALIVE void zep_web_chunk_hand(void) {
  const Chunks& c = *chunks;
  const std::size_t piece = zep_web_output_piece_bytes();
  for (std::uint64_t at = 0; at < c.validCodes; at += piece) {
    zep_web_take_output(c.valid + at, static_cast<std::size_t>(std::min<std::uint64_t>(piece, c.validCodes - at)));
  }
}

EMSCRIPTEN_KEEPALIVE void zep_web_chunks_end(void) { chunks.reset(); }

}  // extern "C"
