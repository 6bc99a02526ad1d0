// Fast counting and coding passes, wired to the screen and the archive.
#include "compressor/fast_passes.h"

#include "compressor/parallel_coding.h"
#include "shared/blockio/block_reader.h"
#include "shared/console/failure.h"

namespace zep {

void countBytesFast(NodeTable& nodes, const File& input, std::int64_t length, Console& console) {
  std::int64_t marksShown = 0;
  const ByteCounts counts = countInParallel(input, length, ParallelPlan::forLength(length), [&](std::int64_t counted) {
    // A block's mark stands for its load, which comes before its bytes are
    // counted: once `counted` bytes are done, every block they touch is loaded.
    const std::int64_t marks = (counted + INPUT_BLOCK_SIZE - 1) / INPUT_BLOCK_SIZE;
    for (; marksShown < marks; ++marksShown) console.writeText(".", false);
    if (console.frameDue()) console.present();
  });
  for (int v = 0; v < BYTE_VALUES; ++v) {
    nodes.weight[2 * v] = static_cast<std::int32_t>(nodes.weight[2 * v] + static_cast<std::int64_t>(counts[v]));
    nodes.byteCount[v] = nodes.weight[2 * v];
  }
}

PackedCodeTable packCodes(const NodeTable& nodes, const CodeTable& codes, int& maxLength) {
  PackedCodeTable packed{};
  maxLength = 1;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (nodes.byteCount[v] <= COUNT_BIAS) continue;
    const int length = codes.codeLength[v] + 1;
    std::uint64_t bits = 0;
    for (int k = 0; k < length; ++k) bits = (bits << 1) | (codes.codeBits[v][k] != 0 ? 1u : 0u);
    packed[v] = packCode(bits, length);
    if (length > maxLength) maxLength = length;
  }
  return packed;
}

std::int64_t codeInputFast(const File& input, std::int64_t length, const NodeTable& nodes, const CodeTable& codes,
                           BitStep& bits, ByteSink& archive, std::int64_t directBytes, ProgressReport& report,
                           Console& console) {
  int maxLength = 1;
  const PackedCodeTable packed = packCodes(nodes, codes, maxLength);
  const auto pending = static_cast<unsigned>(bits.bitCount);
  BitContainer container;
  container.count = pending;
  if (pending != 0) container.bits = static_cast<std::uint64_t>(bits.bitAccumulator & 0xFF) << (64 - pending);

  // The archive so far, as the byte-by-byte pass counts it at each progress
  // block: every whole byte of the stream, in the file or in the output block.
  // A stop on the way shows the last block noted before it.
  const KeptBackDrawing drawnOnStop([&] { report.drawNotedProgress(); });
  const EncodedInput encoded = encodeInParallel(
      input, length, packed, maxLength, ParallelPlan::forLength(length), container, archive,
      [&](std::int64_t bytesDone, std::uint64_t codeBits) {
        report.noteProgressBlock(bytesDone, directBytes + static_cast<std::int64_t>((pending + codeBits) / 8));
      },
      [&] {
        if (console.frameDue()) {
          report.drawNotedProgress();
          console.present();
        }
      });
  report.drawNotedProgress();

  // The second reading must meet the bytes the first one counted. A file
  // changed in between gives an archive whose tree knows other counts: a
  // byte value without a code goes out as no bits at all, and the archive
  // restores something else. So every one of the counts must agree.
  for (int v = 0; v < BYTE_VALUES; ++v) {
    const std::uint64_t counted = static_cast<std::uint64_t>(nodes.byteCount[v] - COUNT_BIAS);
    if (encoded.counts[static_cast<std::size_t>(v)] != counted) {
      stopWithError("The file changed while it was being compressed");
    }
  }

  // Completion: the pending bits in the high positions of one last byte, or
  // a whole zero byte when none are pending.
  const auto last = static_cast<std::uint8_t>(container.bits >> 56);
  archive.writeAll(&last, 1);
  bits.bitAccumulator = 0;
  bits.bitCount = 0;
  // Whole bytes of the pending bits and all codes, and the last byte.
  return static_cast<std::int64_t>((pending + encoded.codeBits) / 8) + 1;
}

}  // namespace zep
