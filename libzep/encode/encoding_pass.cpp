// SPDX-License-Identifier: MIT
// The archive written front to back: header, records, codes, completion bits.
#include "encode/encoding_pass.h"

#include <algorithm>
#include <array>

#include "encode/fast_passes.h"

namespace zep {

ArchiveHeader makeArchiveHeader(std::int64_t inputLength, const CodeTable& codes, std::int16_t root) {
  ArchiveHeader header;
  // The narrowing to 32 bits relies on the caller keeping the input length within the format's
  // limit.
  header.originalSize = static_cast<std::int32_t>(inputLength);
  // Compact indices start at 0, so 5 live nodes give 4 here.
  header.lastNode = static_cast<std::int16_t>(codes.liveCount - 1);
  // `root` is a table index, so the live nodes must be renumbered before this lookup.
  header.rootNode = codes.newIndex[static_cast<std::size_t>(root)];
  return header;
}

Result writeArchiveFront(const NodeTable& nodes, const CodeTable& codes,
                         std::int16_t root, std::int64_t length, ByteSink& archive, BitStep& bits,
                         std::int64_t& directBytes) {
  // Sized for the largest tree; only the first `directBytes` bytes go out.
  std::array<std::uint8_t, HEADER_BYTES + MAX_TREE_BYTES> front{};
  const auto header = encodeHeader(makeArchiveHeader(length, codes, root));
  std::copy(header.begin(), header.end(), front.begin());
  TreeRecords records;
  // Only whole bytes land in `records`. Up to 7 last bits stay in `bits`, and the first code must
  // follow them directly in the same byte.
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
  // One bit state serves both steps: a fresh one for the codes would lose the records' last bits.
  BitStep bits;
  std::int64_t directBytes = 0;
  if (const Result front = writeArchiveFront(nodes, codes, root, length, archive, bits, directBytes);
      !front) {
    return front;
  }
  control.codesBegin(directBytes);
  std::int64_t codeBytes = 0;
  const Result coded = codeInputFast(reader.source(), length, nodes, codes, bits, archive, directBytes, control,
                                     codeBytes, chunkCounts);
  // `codeBytes` is set only when coding succeeds, so after a failure this is just the front's
  // length and not that of a complete archive.
  archiveLength = directBytes + codeBytes;
  return coded;
}

}  // namespace zep
