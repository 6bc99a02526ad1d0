// SPDX-License-Identifier: MIT
// Fast counting and coding passes, wired to the observer and the archive.
#include "encode/fast_passes.h"

#include "encode/parallel_coding.h"

namespace zep {

Result countBytesFast(NodeTable& nodes, const ByteSource& input, std::int64_t length, const PassControl& control,
                      ChunkCounts* perChunk) {
  ByteCounts counts{};
  const Result counted = countInParallel(input, length, ParallelPlan::forLength(length, control.threads), control.cancel,
                                         [&](std::int64_t bytes) {
                                           control.counted(bytes);
                                           control.pieceDone();
                                         },
                                         counts, perChunk);
  if (!counted) return counted;
  addCounts(nodes, counts);
  return {};
}

PackedCodeTable packCodes(const NodeTable& nodes, const CodeTable& codes, int& maxLength) {
  PackedCodeTable packed{};
  maxLength = 1;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (!valueOccurs(nodes, v)) continue;
    const int length = codes.codeLength[v] + 1;
    std::uint64_t bits = 0;
    for (int k = 0; k < length; ++k) bits = (bits << 1) | (codes.codeBits[v][k] != 0 ? 1u : 0u);
    packed[v] = packCode(bits, length);
    if (length > maxLength) maxLength = length;
  }
  return packed;
}

Result codeInputFast(const ByteSource& input, std::int64_t length, const NodeTable& nodes, const CodeTable& codes,
                     BitStep& bits, ByteSink& archive, std::int64_t directBytes, const PassControl& control,
                     std::int64_t& written, const ChunkCounts* perChunk) {
  int maxLength = 1;
  const PackedCodeTable packed = packCodes(nodes, codes, maxLength);
  const auto pending = static_cast<unsigned>(bits.bitCount);
  BitContainer container;
  container.count = pending;
  if (pending != 0) container.bits = static_cast<std::uint64_t>(bits.bitAccumulator & 0xFF) << (64 - pending);

  // The archive so far, as a byte-by-byte pass through an output block
  // counts it at each progress point: every whole byte of the stream.
  EncodedInput encoded;
  const Result coded = encodeInParallel(
      input, length, packed, maxLength, ParallelPlan::forLength(length, control.threads), control.cancel, container, archive,
      [&](const CodedPoints& chunkPoints) {
        CodedPoints points = chunkPoints;
        points.directBytes = directBytes;
        points.bitsBefore += pending;
        control.codedPoints(points);
      },
      [&] { control.pieceDone(); }, encoded, perChunk);
  if (!coded) return coded;

  // The second reading must meet the bytes the first one counted. A file
  // changed in between gives an archive whose tree knows other counts: a
  // byte value without a code goes out as no bits at all, and the archive
  // restores something else. So the counts must agree: their weights are
  // held side by side (besides every chunk's length in bits).
  ByteCounts counted{};
  for (int v = 0; v < BYTE_VALUES; ++v) {
    counted[static_cast<std::size_t>(v)] = static_cast<std::uint64_t>(nodes.byteCount[v] - COUNT_BIAS);
  }
  if (encoded.weight != weightOf(counted)) return Result{Fault::INPUT_CHANGED, 0};

  // Completion: the pending bits in the high positions of one last byte, or
  // a whole zero byte when none are pending.
  const auto last = static_cast<std::uint8_t>(container.bits >> 56);
  archive.writeAll(&last, 1);
  if (archive.error() != 0) return ioFailure(archive.error());
  bits.bitAccumulator = 0;
  bits.bitCount = 0;
  // Whole bytes of the pending bits and all codes, and the last byte.
  written = static_cast<std::int64_t>((pending + encoded.codeBits) / 8) + 1;
  return {};
}

}  // namespace zep
