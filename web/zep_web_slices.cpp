// SPDX-License-Identifier: MIT
// A file compressed in slices, one per worker, as libzep's coding passes
// spread chunks over threads: every worker counts its slice as the browser
// reads it (chunk by chunk, as the counting pass keeps them), one worker
// merges the counts and plans the one code (the tree, the header and the
// records), every worker codes its slice at its known bit offset (the
// offsets follow from the counts and the code lengths), and the slices are
// joined in order where two share a byte. The archive is bit for bit the one
// zep_compress writes. Each worker runs one slice at a time; the planning
// worker also keeps the plan and the join.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "api/run_control.h"
#include "common/memory_io.h"
#include "encode/coding_passes.h"
#include "encode/compression.h"
#include "encode/parallel_coding.h"

// zep_web.c's hand-over of output to the script, and the most it hands at once.
extern "C" void zep_web_take_output(const void* bytes, size_t size);
extern "C" size_t zep_web_output_piece_bytes(void);
EM_JS(void, zep_web_slice_coded, (double bytes), { Module["onZepCoded"](bytes); })

namespace {

using namespace zep;

// Counts go to and from the script as doubles: exact, as no count reaches
// 2^53.
using ScriptCounts = double[BYTE_VALUES];

ByteCounts fromScript(const double* counts) {
  ByteCounts taken{};
  for (std::size_t v = 0; v < taken.size(); ++v) taken[v] = static_cast<std::uint64_t>(counts[v]);
  return taken;
}

// The code of a set of counts, as every worker builds it alike.
Result planCodes(const ByteCounts& counts, CodeBook& book, std::int16_t& root) {
  addCounts(book.nodes, counts);
  collectActive(book.nodes);
  return Result{prepareCodes(book, root), 0};
}

// A slice's coded bytes go to the script in pieces of up to
// zep_web_output_piece_bytes(): a Blob costs the browser far more per piece
// than per byte (64 MiB in 400 KB pieces took it 5 times as long as in
// one), so the coding pass's many small writes are gathered first. A
// slice's first byte is kept back (`keepFirst`): the slices before complete
// it.
class SliceSink final : public ByteSink {
 public:
  SliceSink(std::size_t most, bool keepFirst)
      : room_(std::max<std::size_t>(1, std::min(most, zep_web_output_piece_bytes()))),
        piece_(new std::uint8_t[room_]),
        keepFirst_(keepFirst) {}
  void flush() {
    if (used_ != 0) zep_web_take_output(piece_.get(), used_);
    used_ = 0;
  }
  std::uint64_t written() const { return written_; }
  std::uint8_t firstByte() const { return firstByte_; }

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    if (keepFirst_ && size != 0 && written_ == 0) {
      firstByte_ = data[0];
      ++data;
      --size;
      ++written_;
    }
    written_ += size;
    while (size != 0) {
      const std::size_t taken = std::min(size, room_ - used_);
      std::memcpy(piece_.get() + used_, data, taken);
      used_ += taken;
      data += taken;
      size -= taken;
      if (used_ == room_) flush();
    }
    return 0;
  }

 private:
  std::size_t room_;
  std::unique_ptr<std::uint8_t[]> piece_;
  bool keepFirst_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint8_t firstByte_ = 0;
};

// The coding pass's progress, once per stretch of points it tells: the
// script's bar needs no more.
class CodedObserver final : public PassObserver {
 public:
  void codedPoints(const CodedPoints& points) override {
    if (points.count != 0) zep_web_slice_coded(static_cast<double>(points.bytesAt(points.count - 1)));
  }
};

// This worker's slice: its bytes in place (the script fills them piece by
// piece), its counts, each chunk's counts, and what its coding left for the
// join.
struct Slice {
  const std::uint8_t* input = nullptr;
  std::int64_t length = 0;
  ByteCounts counts{};
  ChunkCounts chunks;
  ChunkCounts pieceChunks;
  ScriptCounts told{};
  std::uint64_t wholeBytes = 0;
  std::uint8_t firstByte = 0;
  BitContainer tail;
};
std::unique_ptr<Slice> slice;

// The planning worker's: every slice's counts in order, their sum, the
// bits the records leave before the codes, each slice's first bit within
// its first byte, and the bits pending at the join.
struct Plan {
  std::int64_t length = 0;
  std::vector<ByteCounts> slices;
  ByteCounts merged{};
  ScriptCounts told{};
  std::vector<unsigned> shared;
  BitContainer pending;
};
std::unique_ptr<Plan> plan;

}  // namespace

extern "C" {

// ---- Every worker: its slice -------------------------------------------

// Slices start on whole chunks of the coding pass.
EMSCRIPTEN_KEEPALIVE double zep_web_chunk_bytes(void) { return static_cast<double>(CHUNK_BYTES); }

// `input` has room for the slice's `length` bytes.
EMSCRIPTEN_KEEPALIVE int zep_web_slice_begin(const void* input, double length) {
  return guardedCode([&]() -> int {
    slice = std::make_unique<Slice>();
    slice->input = static_cast<const std::uint8_t*>(input);
    slice->length = static_cast<std::int64_t>(length);
    slice->chunks.prepare(slice->length);
    return ZEP_OK;
  });
}

// Counts the piece of `size` bytes at `start` of the slice (a multiple of
// CHUNK_BYTES), now in place.
EMSCRIPTEN_KEEPALIVE int zep_web_slice_count(double start, size_t size) {
  return guardedCode([&]() -> int {
    const auto from = static_cast<std::int64_t>(start);
    if (from % CHUNK_BYTES != 0) return ZEP_FAULT_ARGUMENT;
    MemorySource piece(std::span(slice->input + from, size));
    ByteCounts counts{};
    const Result counted = countInParallel(piece, static_cast<std::int64_t>(size), ParallelPlan{}, nullptr,
                                           [](std::int64_t) {}, counts, &slice->pieceChunks);
    if (!counted) return faultCode(counted);
    for (std::size_t v = 0; v < counts.size(); ++v) slice->counts[v] += counts[v];
    if (slice->chunks.kept()) {
      std::memcpy(slice->chunks.of(from / CHUNK_BYTES), slice->pieceChunks.of(0),
                  static_cast<std::size_t>(slice->pieceChunks.chunks()) * BYTE_VALUES * sizeof(std::uint32_t));
    }
    return ZEP_OK;
  });
}

// The slice's counts, every piece counted.
EMSCRIPTEN_KEEPALIVE const double* zep_web_slice_counts(void) {
  for (std::size_t v = 0; v < slice->counts.size(); ++v) slice->told[v] = static_cast<double>(slice->counts[v]);
  return slice->told;
}

// Codes the slice with the code of the file's counts (`merged`), its first
// bit `shared` bits into its first byte; the bytes after the first go to
// the script. INPUT_CHANGED when the bytes are not those counted.
EMSCRIPTEN_KEEPALIVE int zep_web_slice_code(const double* merged, unsigned shared) {
  return guardedCode([&]() -> int {
    const auto book = std::make_unique<CodeBook>();
    std::int16_t root = 0;
    if (const Result planned = planCodes(fromScript(merged), *book, root); !planned) return faultCode(planned);
    int maxLength = 1;
    const PackedCodeTable packed = packCodes(book->nodes, book->codes, maxLength);
    MemorySource source(std::span(slice->input, static_cast<std::size_t>(slice->length)));
    SliceSink sink(static_cast<std::size_t>(slice->length) * static_cast<std::size_t>(maxLength) / 8 + 1, true);
    CodedObserver observer;
    slice->tail = BitContainer{0, shared};
    EncodedInput encoded;
    const Result coded = encodeInParallel(
        source, slice->length, packed, maxLength, ParallelPlan{}, nullptr, slice->tail, sink,
        [&](const CodedPoints& points) { observer.codedPoints(points); }, [] {}, encoded,
        slice->chunks.kept() ? &slice->chunks : nullptr);
    if (!coded) return faultCode(coded);
    // What was coded must be what was counted (the file changed between).
    if (encoded.weight != weightOf(slice->counts)) return ZEP_FAULT_INPUT_CHANGED;
    sink.flush();
    slice->wholeBytes = sink.written();
    slice->firstByte = sink.firstByte();
    return ZEP_OK;
  });
}

EMSCRIPTEN_KEEPALIVE double zep_web_slice_whole_bytes(void) { return static_cast<double>(slice->wholeBytes); }
EMSCRIPTEN_KEEPALIVE unsigned zep_web_slice_first_byte(void) { return slice->firstByte; }
EMSCRIPTEN_KEEPALIVE unsigned zep_web_slice_tail_byte(void) { return static_cast<unsigned>(slice->tail.bits >> 56); }
EMSCRIPTEN_KEEPALIVE unsigned zep_web_slice_tail_bits(void) { return slice->tail.count; }
EMSCRIPTEN_KEEPALIVE void zep_web_slice_end(void) { slice.reset(); }

// ---- The planning worker: the code, the front, the join ---------------------

EMSCRIPTEN_KEEPALIVE int zep_web_plan_begin(double length) {
  return guardedCode([&]() -> int {
    plan = std::make_unique<Plan>();
    plan->length = static_cast<std::int64_t>(length);
    return static_cast<int>(checkInputLength(plan->length));
  });
}

// The next slice's counts, in file order.
EMSCRIPTEN_KEEPALIVE int zep_web_plan_add(const double* counts) {
  return guardedCode([&]() -> int {
    plan->slices.push_back(fromScript(counts));
    for (std::size_t v = 0; v < plan->merged.size(); ++v) plan->merged[v] += plan->slices.back()[v];
    return ZEP_OK;
  });
}

// Every slice added: the code, the header and the records handed to the
// script, and each slice's first bit.
EMSCRIPTEN_KEEPALIVE int zep_web_plan_front(void) {
  return guardedCode([&]() -> int {
    const auto book = std::make_unique<CodeBook>();
    std::int16_t root = 0;
    if (const Result planned = planCodes(plan->merged, *book, root); !planned) return faultCode(planned);
    SliceSink front(HEADER_BYTES + MAX_TREE_BYTES, false);
    BitStep bits;
    std::int64_t directBytes = 0;
    if (const Result written = writeArchiveFront(book->nodes, book->codes, root, plan->length, front, bits, directBytes);
        !written) {
      return faultCode(written);
    }
    front.flush();
    int maxLength = 1;
    const PackedCodeTable packed = packCodes(book->nodes, book->codes, maxLength);
    plan->pending.count = static_cast<unsigned>(bits.bitCount);
    plan->pending.bits = plan->pending.count == 0 ? 0 : static_cast<std::uint64_t>(bits.bitAccumulator & 0xFF)
                                                             << (64 - plan->pending.count);
    std::uint64_t bit = plan->pending.count;
    for (const ByteCounts& counts : plan->slices) {
      plan->shared.push_back(static_cast<unsigned>(bit % 8));
      for (std::size_t v = 0; v < counts.size(); ++v) bit += counts[v] * static_cast<std::uint64_t>(packedLength(packed[v]));
    }
    for (std::size_t v = 0; v < plan->merged.size(); ++v) plan->told[v] = static_cast<double>(plan->merged[v]);
    return ZEP_OK;
  });
}

// The file's counts, for every worker to build the same code from.
EMSCRIPTEN_KEEPALIVE const double* zep_web_plan_merged(void) { return plan->told; }
EMSCRIPTEN_KEEPALIVE unsigned zep_web_plan_shared(int slice_index) {
  return plan->shared[static_cast<std::size_t>(slice_index)];
}

// Joins the next slice, as the coding pass joins its chunks: its first byte
// completed with the bits pending from the slices before (returned, to go
// before the slice's other bytes), its own last bits pending after it. A
// slice of no whole byte (-1 returned) only adds its bits to the pending.
EMSCRIPTEN_KEEPALIVE int zep_web_join(double whole_bytes, unsigned first_byte, unsigned tail_byte, unsigned tail_bits) {
  const auto pendingByte = static_cast<unsigned>(plan->pending.bits >> 56);
  plan->pending.count = tail_bits;
  if (whole_bytes == 0) {
    plan->pending.bits = tail_bits == 0 ? 0 : std::uint64_t{(pendingByte | tail_byte) & 0xFFu} << 56;
    return -1;
  }
  plan->pending.bits = tail_bits == 0 ? 0 : std::uint64_t{tail_byte & 0xFFu} << 56;
  return static_cast<int>((first_byte | pendingByte) & 0xFFu);
}

// The completion after the last slice: the pending bits in the high
// positions of one last byte, or a whole zero byte when none are pending.
EMSCRIPTEN_KEEPALIVE unsigned zep_web_join_end(void) {
  const auto last = static_cast<unsigned>(plan->pending.bits >> 56);
  plan.reset();
  return last;
}

}  // extern "C"
