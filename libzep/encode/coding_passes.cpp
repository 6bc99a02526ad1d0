// SPDX-License-Identifier: MIT
// The counting and coding passes, wired to the observer and the archive,
// and the archive written front to back: header, records, codes, completion.
#include "encode/coding_passes.h"

#include <algorithm>
#include <array>

#include "encode/parallel_coding.h"

namespace zep {

Result countInput(NodeTable& nodes, const ByteSource& input, std::int64_t length, const PassControl& control,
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

Result codeInput(const ByteSource& input, std::int64_t length, const NodeTable& nodes, const CodeTable& codes,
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

ArchiveHeader makeArchiveHeader(std::int64_t inputLength, const CodeTable& codes, std::int16_t root) {
  ArchiveHeader header;
  header.originalSize = static_cast<std::int32_t>(inputLength);
  header.lastNode = static_cast<std::int16_t>(codes.liveCount - 1);
  header.rootNode = codes.newIndex[static_cast<std::size_t>(root)];
  return header;
}

Result writeArchiveFront(const NodeTable& nodes, const CodeTable& codes,
                         std::int16_t root, std::int64_t length, ByteSink& archive, BitStep& bits,
                         std::int64_t& directBytes) {
  std::array<std::uint8_t, HEADER_BYTES + MAX_TREE_BYTES> front{};
  const auto header = encodeHeader(makeArchiveHeader(length, codes, root));
  std::copy(header.begin(), header.end(), front.begin());
  TreeRecords records;
  writeTree(nodes, bits, records);
  std::copy(records.bytes.begin(), records.bytes.begin() + static_cast<std::ptrdiff_t>(records.size),
            front.begin() + HEADER_BYTES);
  directBytes = HEADER_BYTES + static_cast<std::int64_t>(records.size);
  archive.writeAll(front.data(), static_cast<std::size_t>(directBytes));
  if (archive.error() != 0) return ioFailure(archive.error());
  return {};
}

Result runEncodingPass(const NodeTable& nodes, const CodeTable& codes,
                       std::int16_t root, InputBlockReader& reader, std::int64_t length, ByteSink& archive,
                       const PassControl& control, std::int64_t& archiveLength, const ChunkCounts* chunkCounts) {
  BitStep bits;
  std::int64_t directBytes = 0;
  if (const Result front = writeArchiveFront(nodes, codes, root, length, archive, bits, directBytes);
      !front) {
    return front;
  }
  control.codesBegin(directBytes);
  std::int64_t codeBytes = 0;
  const Result coded =
      codeInput(reader.source(), length, nodes, codes, bits, archive, directBytes, control, codeBytes, chunkCounts);
  archiveLength = directBytes + codeBytes;
  return coded;
}

}  // namespace zep
