// The restore steps in their fixed order.
#include "decompressor/archive_restore.h"

#include <array>
#include <memory>

#include "decompressor/archive_checks.h"
#include "decompressor/fast_decoding.h"
#include "shared/blockio/block_writer.h"

namespace zep {

ArchiveReader::ArchiveReader(ByteSource& archive, const BitValueTable& bitValue)
    : archive_(&archive), input_(archive), bits_(input_, bitValue) {}

void ArchiveReader::readHeader() {
  std::array<std::uint8_t, HEADER_BYTES> bytes{};
  // Reading from archive_ itself moves it past the header, so the blocks input_ loads later start
  // at the tree records. A 5-byte archive gives got = 5 and stops the run before anything is
  // decoded.
  const std::size_t got = archive_->readSome(bytes.data(), bytes.size());
  if (got < bytes.size()) stopWithError(SHORT_HEADER_MESSAGE);
  header_ = decodeHeader(bytes.data(), got);
  checkHeader(header_);
}

void ArchiveReader::readCheckedTree() {
  readTree(bits_, header_.lastNode, tree_);
  // Checked only once all records are in, because a child may name a record that comes after its
  // own.
  checkTree(tree_, header_);
}

void ArchiveReader::decodeInto(ByteSink& restored, const DecodeProgress& progress, Path path) {
  if (path == Path::FAST) {
    // bits_ goes along because it carries on from where the tree records ended.
    decodeBytesFast(input_, bits_, *archive_, tree_, header_, restored, progress);
    return;
  }
  const auto writer = std::make_unique<OutputBlockWriter>(restored);
  decodeBytes(bits_, tree_, header_, *writer, progress);
}

void restoreArchive(ByteSource& archive, ByteSink& restored, const DecodeProgress& progress,
                    ArchiveReader::Path path) {
  // Declared before the reader, which is built on a reference to it, so the table is destroyed
  // after it.
  const BitValueTable bitValue = makeBitValue();
  const auto reader = std::make_unique<ArchiveReader>(archive, bitValue);
  reader->readHeader();
  reader->readCheckedTree();
  reader->decodeInto(restored, progress, path);
}

}  // namespace zep
