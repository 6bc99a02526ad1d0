// The archive written front to back: header, records, codes, completion bits.
#include "libzep/encoding_pass.h"

#include <algorithm>
#include <array>
#include <memory>

#include "libzep/fast_passes.h"

namespace zep {

// Writes one archive front to back, with a single BitStep carried from the tree records into the
// codes, so the first code starts in whatever bits the records left open in their last byte.
// runEncodingPass sends the header and the records' whole bytes out first, then hands the codes
// either to the fast path or to codeInputBytes followed by completeStream. Reader and writer
// failures are polled rather than returned per byte, so the checks after each stage matter.
ArchiveHeader makeArchiveHeader(std::int64_t inputLength, const CodeTable& codes, std::int16_t root) {
  ArchiveHeader header;
  header.originalSize = static_cast<std::int32_t>(inputLength);
  header.lastNode = static_cast<std::int16_t>(codes.liveCount - 1);
  header.rootNode = codes.newIndex[static_cast<std::size_t>(root)];
  return header;
}

Result codeInputBytes(InputBlockReader& reader, OutputBlockWriter& writer, const CodeTable& codes, BitStep& bits,
                      std::int64_t length, const ProgressBlock& progressBlock) {
  auto throughBlock = [&writer](std::uint8_t byte) { writer.putOutputByte(byte); };
  int progressCount = 0;
  for (std::int64_t bytesDone = 1; bytesDone <= length; ++bytesDone) {
    const std::uint8_t b = reader.nextInputByte();
    // The bound is inclusive: codeLength 0 means one bit and 40 means 41, the longest code.
    const auto& code = codes.codeBits[b];
    // codeLength is 0..40 for every value that occurs, and only those are read.
    for (int j = 0; j <= codes.codeLength[b]; ++j) bits.putBit(code[static_cast<std::size_t>(j)], throughBlock);
    if (++progressCount == PROGRESS_INTERVAL) {
      progressCount = 0;
      if (const Result input = reader.status(); !input) return input;
      if (writer.error() != 0) return ioFailure(writer.error());
      if (progressBlock) progressBlock(bytesDone);
    }
  }
  // Catches a read failure after the last progress point. A write failure there is left to the
  // caller, which asks the writer after completeStream.
  if (const Result input = reader.status(); !input) return input;
  return {};
}

void completeStream(BitStep& bits, OutputBlockWriter& writer) {
  // With 3 bits 101 pending, five doublings turn 5 into 160 (10100000); with none pending, eight
  // rounds give a zero byte.
  while (bits.bitCount != 8) {
    bits.bitAccumulator = static_cast<std::int16_t>(2 * bits.bitAccumulator);
    ++bits.bitCount;
  }
  writer.putOutputByte(static_cast<std::uint8_t>(bits.bitAccumulator));
  bits.bitAccumulator = 0;
  bits.bitCount = 0;
  writer.finishOutput();
}

Result runEncodingPass(const NodeTable& nodes, const CodeTable& codes, const BitValueTable& bitValue,
                       std::int16_t root, InputBlockReader& reader, std::int64_t length, ByteSink& archive,
                       const PassControl& control, CodingPath path, std::int64_t& archiveLength,
                       const ChunkCounts* chunkCounts) {
  BitStep bits;
  // The header and the records' whole bytes go to the archive in one write.
  std::array<std::uint8_t, HEADER_BYTES + MAX_TREE_BYTES> front{};
  const auto header = encodeHeader(makeArchiveHeader(length, codes, root));
  std::copy(header.begin(), header.end(), front.begin());
  TreeRecords records;
  writeTree(nodes, bitValue, bits, records);
  std::copy(records.bytes.begin(), records.bytes.begin() + static_cast<std::ptrdiff_t>(records.size),
            front.begin() + HEADER_BYTES);
  // Counts only whole bytes; record bits still pending in `bits` are counted with the codes.
  const std::int64_t directBytes = HEADER_BYTES + static_cast<std::int64_t>(records.size);
  archive.writeAll(front.data(), static_cast<std::size_t>(directBytes));
  if (archive.error() != 0) return ioFailure(archive.error());
  control.treeWritten(directBytes);
  if (path == CodingPath::FAST) {
    std::int64_t codeBytes = 0;
    const Result coded = codeInputFast(reader.source(), length, nodes, codes, bits, archive, directBytes, control,
                                       codeBytes, chunkCounts);
    // Set even when coding failed, so the caller must look at the result first; the plain path
    // sets it only on success.
    archiveLength = directBytes + codeBytes;
    return coded;
  }
  // The input was already read once for counting, so coding has to start again from its first
  // byte.
  reader.rewindInput();
  const auto block = std::make_unique<OutputBlockWriter>(archive);
  OutputBlockWriter& writer = *block;
  // The archive's length in the file so far is what went straight to it
  // (directBytes) and every block written since.
  const Result coded = codeInputBytes(reader, writer, codes, bits, length, [&](std::int64_t bytesDone) {
    control.coded(bytesDone, directBytes + writer.bytesWritten() + writer.outputPos);
    control.framePoint();
  });
  if (!coded) return coded;
  // Must come before completeStream, so that a cancelled run returns without closing the stream as
  // if it were whole.
  if (control.cancelled()) return CANCELLED_RESULT;
  completeStream(bits, writer);
  if (writer.error() != 0) return ioFailure(writer.error());
  archiveLength = directBytes + writer.bytesWritten();
  return {};
}

}  // namespace zep
