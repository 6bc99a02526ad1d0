// SPDX-License-Identifier: MIT
// The bit-by-bit counting, coding and decoding loops.
#include "tests/support/bit_by_bit_coders.h"

#include <array>
#include <memory>

#include "format/archive_checks.h"
#include "encode/byte_histogram.h"
#include "encode/coding_passes.h"

namespace zep::test {

int decodeByte(BitReader& bits, const DecodeTree& tree, std::int16_t rootNode) {
  auto node = static_cast<std::size_t>(rootNode);
  for (int step = 0; step < DECODE_TREE_SIZE; ++step) {
    const std::int16_t next = bits.readBit() != 0 ? tree.oneChild[node] : tree.zeroChild[node];
    if (next == NO_NODE) return NO_BYTE;
    node = static_cast<std::size_t>(next);
    const std::int16_t value = tree.nodeValue[node];
    if (isLeafValue(value)) return value;
  }
  return NO_BYTE;
}

Result decodeBytes(BitReader& bits, const DecodeTree& tree, const ArchiveHeader& header, OutputBlockWriter& writer,
                   const PassControl& control) {
  std::int16_t sinceProgress = 0;
  // The counter is 64-bit so that the last step past a size of 2^31 - 1 cannot overflow.
  for (std::int64_t bytesRestored = 1; bytesRestored <= header.originalSize; ++bytesRestored) {
    const int value = decodeByte(bits, tree, header.rootNode);
    // A walk into the filler past the end may have gone anywhere: the end comes first.
    if (bits.cutOff()) return bits.fault();
    if (value == NO_BYTE) return Result{Fault::ABSENT_CHILD, 0};
    writer.putOutputByte(static_cast<std::uint8_t>(value));
    if (++sinceProgress == PROGRESS_INTERVAL) {
      sinceProgress = 0;
      if (writer.error() != 0) return ioFailure(writer.error());
      if (const Result input = bits.fault(); !input) return input;
      if (control.cancelled()) return CANCELLED_RESULT;
      control.restored(bytesRestored);
      control.pieceDone();
    }
  }
  writer.finishOutput();
  if (writer.error() != 0) return ioFailure(writer.error());
  return bits.fault();
}

namespace {

// What a restore holds between its steps; large, so it lives on the heap.
struct RestoreState {
  RestoreState(ByteSource& archive, ByteSink& restored, const std::atomic<bool>* cancel)
      : input(archive, cancel), bits(input), writer(restored) {}
  InputBlockReader input;
  BitReader bits;
  DecodeTree tree;
  OutputBlockWriter writer;
};

}  // namespace

Result restoreBitByBit(ByteSource& archive, ByteSink& restored, const PassControl& control) {
  // The header is read straight from the archive, the rest through the input block.
  std::array<std::uint8_t, HEADER_BYTES> bytes{};
  const std::size_t got = archive.readSome(bytes.data(), bytes.size());
  if (archive.error() != 0) return ioFailure(archive.error());
  if (got < bytes.size()) return Result{Fault::SHORT_HEADER, 0};
  const ArchiveHeader header = decodeHeader(bytes.data(), got);
  if (const Fault checked = checkHeader(header); checked != Fault::NONE) return Result{checked, 0};
  const auto state = std::make_unique<RestoreState>(archive, restored, control.cancel);
  readTree(state->bits, header.lastNode, state->tree);
  if (const Result read = state->bits.fault(); !read) return read;
  if (const Fault checked = checkTree(state->tree, header); checked != Fault::NONE) return Result{checked, 0};
  return decodeBytes(state->bits, state->tree, header, state->writer, control);
}

Result countBytes(NodeTable& nodes, InputBlockReader& reader, std::int64_t length, const PassControl& control) {
  ByteHistogram histogram;
  std::int64_t remaining = length;
  while (remaining > 0) {
    // Every byte of a block is taken before the next one loads, so the
    // block's real bytes are counted in one sweep once it is loaded.
    reader.nextInputByte();
    if (const Result loaded = reader.status(); !loaded) return loaded;
    const std::int64_t inBlock = remaining < INPUT_BLOCK_SIZE ? remaining : INPUT_BLOCK_SIZE;
    histogram.add(reader.inputBlock.data(), static_cast<std::size_t>(inBlock));
    // The reader stands on the block's last byte taken, as if taken one by one.
    reader.inputPos = static_cast<std::int16_t>(inBlock - 1);
    remaining -= inBlock;
    control.counted(length - remaining);
    control.pieceDone();
  }
  ByteCounts counts{};
  histogram.addTo(counts);
  addCounts(nodes, counts);
  return {};
}

Result codeInputBytes(InputBlockReader& reader, OutputBlockWriter& writer, const CodeTable& codes, BitStep& bits,
                      std::int64_t length, const ProgressBlock& progressBlock) {
  auto throughBlock = [&writer](std::uint8_t byte) { writer.putOutputByte(byte); };
  int progressCount = 0;
  for (std::int64_t bytesDone = 1; bytesDone <= length; ++bytesDone) {
    const std::uint8_t b = reader.nextInputByte();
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
  if (const Result input = reader.status(); !input) return input;
  return {};
}

void completeStream(BitStep& bits, OutputBlockWriter& writer) {
  while (bits.bitCount != 8) {
    bits.bitAccumulator = static_cast<std::int16_t>(2 * bits.bitAccumulator);
    ++bits.bitCount;
  }
  writer.putOutputByte(static_cast<std::uint8_t>(bits.bitAccumulator));
  bits.bitAccumulator = 0;
  bits.bitCount = 0;
  writer.finishOutput();
}

namespace {

// The encoding pass on the plain path: the front as the library writes it,
// then the reader rewound for the codes.
Result encodeBitByBit(const CodeBook& book, std::int16_t root, InputBlockReader& reader, std::int64_t length,
                      ByteSink& archive, const PassControl& control, std::int64_t& archiveLength) {
  BitStep bits;
  std::int64_t directBytes = 0;
  if (const Result front = writeArchiveFront(book.nodes, book.codes, root, length, archive, bits,
                                             directBytes);
      !front) {
    return front;
  }
  control.codesBegin(directBytes);
  reader.rewindInput();
  const auto block = std::make_unique<OutputBlockWriter>(archive);
  OutputBlockWriter& writer = *block;
  // The archive's length in the file so far is what went straight to it
  // (directBytes) and every block written since.
  const Result coded = codeInputBytes(reader, writer, book.codes, bits, length, [&](std::int64_t bytesDone) {
    control.coded(bytesDone, directBytes + writer.bytesWritten() + writer.outputPos);
    control.pieceDone();
  });
  if (!coded) return coded;
  if (control.cancelled()) return CANCELLED_RESULT;
  completeStream(bits, writer);
  if (writer.error() != 0) return ioFailure(writer.error());
  archiveLength = directBytes + writer.bytesWritten();
  return {};
}

}  // namespace

Result compressBitByBit(CodeBook& book, InputBlockReader& reader, std::int64_t length, const PassControl& control,
                        const OpenArchive& openArchive, std::int64_t& archiveLength) {
  if (const Result counted = countBytes(book.nodes, reader, length, control); !counted) return counted;
  std::int16_t root = 0;
  ByteSink* archive = nullptr;
  if (const Result opened = openPlannedArchive(book, control, openArchive, root, archive); !opened) return opened;
  return encodeBitByBit(book, root, reader, length, *archive, control, archiveLength);
}

}  // namespace zep::test
