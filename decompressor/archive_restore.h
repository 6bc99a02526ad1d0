// The restore itself, apart from files and screens: the header read straight
// from the archive, the tree records and the codes through the input block,
// each step checked before the next one may rely on it. The driver runs the
// steps with its screens in between; restoreArchive runs them in one go (in
// memory for tests and fuzzing).
#pragma once

#include <cstdint>

#include "decompressor/bit_reader.h"
#include "decompressor/decoding_pass.h"
#include "decompressor/tree_reader.h"
#include "shared/archive/archive_format.h"
#include "shared/blockio/block_reader.h"
#include "shared/blockio/file.h"

namespace zep {

class ArchiveReader {
 public:
  // `archive` must stand on its first byte.
  ArchiveReader(ByteSource& archive, const BitValueTable& bitValue);
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The 8 header bytes, read directly; checked.
  void readHeader();
  // The records of nodes 0..lastNode; checked. Needs readHeader.
  void readCheckedTree();
  // The codes, into `restored`, on the table-driven path or the bit-by-bit
  // one (kept as the reference the fast one is checked against). Needs
  // readCheckedTree.
  enum class Path { FAST, BIT_BY_BIT };
  void decodeInto(ByteSink& restored, const DecodeProgress& progress, Path path = Path::FAST);

  const ArchiveHeader& header() const { return header_; }
  const DecodeTree& tree() const { return tree_; }

 private:
  ByteSource* archive_;
  ArchiveHeader header_;
  InputBlockReader input_;
  BitReader bits_;
  DecodeTree tree_;
};

// Header, tree and codes of `archive` into `restored`. A file that is no
// valid archive ends the run through stopWithError, possibly after some
// bytes have gone to `restored`.
void restoreArchive(ByteSource& archive, ByteSink& restored, const DecodeProgress& progress = {},
                    ArchiveReader::Path path = ArchiveReader::Path::FAST);

}  // namespace zep
