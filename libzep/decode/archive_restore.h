// SPDX-License-Identifier: MIT
// The restore itself, apart from files and screens: the header read straight
// from the archive, the tree records and the codes through the input block,
// each step checked before the next one may rely on it. The programs run the
// steps with their screens in between; restoreArchive runs them in one go.
#pragma once

#include <cstdint>
#include <vector>

#include "format/archive_format.h"
#include "common/bit_stream.h"
#include "common/block_reader.h"
#include "decode/windowed_decoding.h"
#include "common/file.h"
#include "common/pass_control.h"
#include "format/tree_reader.h"

namespace zep {

class ArchiveReader {
 public:
  // `archive` must stand on its first byte.
  explicit ArchiveReader(ByteSource& archive, const std::atomic<bool>* cancel = nullptr);
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The 8 header bytes, read directly; checked.
  Result readHeader();
  // The records of nodes 0..lastNode; checked. Needs readHeader.
  Result readCheckedTree();
  // Whether an archive of `archiveBytes` bytes in all can hold the records
  // and a code for every byte to restore (checkLength, archive_checks.h).
  // Needs readCheckedTree.
  Result checkLength(std::int64_t archiveBytes) const;
  // The codes, into `restored`, table-driven. Needs readCheckedTree. On a
  // fault some bytes may have gone out. `settings` steer the decoding.
  Result decodeInto(ByteSink& restored, const PassControl& control, const DecodeSettings& settings = {});

  // decodeInto, finding where the archive ends as well: on success
  // `archiveBytes` is its length, header included, and `after` holds the
  // bytes read from the source past it (the start of what follows).
  Result decodeToEnd(ByteSink& restored, const PassControl& control, std::int64_t& archiveBytes,
                     std::vector<std::uint8_t>& after, const DecodeSettings& settings = {});
  // After a decodeToEnd that succeeded: the source ended right after the
  // last code, without the byte that completes it (archiveBytes counts the
  // bytes there are). The restore is whole all the same.
  bool lacksLastByte() const { return lacksLastByte_; }

  // What the header and the records say; read after readCheckedTree.
  ArchiveInfo info() const;

 private:
  ByteSource* archive_;
  ArchiveHeader header_;
  InputBlockReader input_;
  BitReader bits_;
  DecodeTree tree_;
  bool lacksLastByte_ = false;
};

// Header, tree and codes of `archive` into `restored`: the first fault met.
Result restoreArchive(ByteSource& archive, ByteSink& restored, const PassControl& control = {},
                      const DecodeSettings& settings = {});

}  // namespace zep
