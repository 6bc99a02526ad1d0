// SPDX-License-Identifier: MIT
// What the stages hand back: a Fault as a value (numbered as zep.h's
// ZEP_FAULT_ codes, which the public calls pass on unchanged), with the errno
// of a failed system call, and what an archive's header and tree, or a run
// over archives that follow one another, were found to say.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zep/zep.h"

namespace zep {

// The archive faults name what a damaged archive or another kind of file
// claims; the others are the run's own.
enum class Fault : std::uint8_t {
  NONE = ZEP_OK,
  // The archive.
  SHORT_HEADER = ZEP_FAULT_SHORT_HEADER,            // shorter than its 8-byte header
  SIZE_OUT_OF_RANGE = ZEP_FAULT_SIZE_OUT_OF_RANGE,  // announces no bytes to restore (originalSize < 1)
  NODE_COUNT = ZEP_FAULT_NODE_COUNT,                // lastNode outside 1..510
  ROOT_RANGE = ZEP_FAULT_ROOT_RANGE,                // rootNode outside 0..lastNode
  CHILD_RANGE = ZEP_FAULT_CHILD_RANGE,              // a record names a record that is not there
  NOT_ONE_TREE = ZEP_FAULT_NOT_ONE_TREE,            // the records do not form one tree
  LEAF_ROOT = ZEP_FAULT_LEAF_ROOT,                  // the root record is a leaf
  ABSENT_CHILD = ZEP_FAULT_ABSENT_CHILD,            // a code leads to a missing branch
  CUT_OFF = ZEP_FAULT_CUT_OFF,                      // the file ends before its last code
  // The input to compress.
  INPUT_TOO_LONG = ZEP_FAULT_INPUT_TOO_LONG,  // more than MAX_INPUT_BYTES ("Overflow")
  INPUT_EMPTY = ZEP_FAULT_INPUT_EMPTY,        // nothing to compress
  TREE_TOO_DEEP = ZEP_FAULT_TREE_TOO_DEEP,    // a code would need more than 41 bits
  INPUT_CHANGED = ZEP_FAULT_INPUT_CHANGED,    // the input changed between counting and coding
  // The run.
  IO = ZEP_FAULT_IO,                // a system call failed: Result::error holds its errno
  CANCELLED = ZEP_FAULT_CANCELLED,  // the cancel flag was raised
  NO_MEMORY = ZEP_FAULT_NO_MEMORY,  // memory (or a thread the run could not do without) ran out
};
static_assert(ZEP_FAULT_NO_MEMORY + 1 == ZEP_FAULT_DST_TOO_SMALL,
              "the stages' faults come first; the caller's side of a call follows them in zep.h");

// One line in the user's terms, for messages ("Not a valid archive: ...").
std::string_view faultMessage(Fault fault);

struct [[nodiscard]] Result {
  Fault fault = Fault::NONE;
  int error = 0;  // errno, with Fault::IO
  bool ok() const { return fault == Fault::NONE; }
  explicit operator bool() const { return ok(); }
};

inline constexpr std::int64_t MAX_INPUT_BYTES = ZEP_MAX_INPUT_BYTES;

// INPUT_TOO_LONG for an input whose counts would not fit the 32-bit weights,
// INPUT_EMPTY for none at all.
inline Fault checkInputLength(std::int64_t length) {
  if (length > MAX_INPUT_BYTES) return Fault::INPUT_TOO_LONG;
  if (length < 1) return Fault::INPUT_EMPTY;
  return Fault::NONE;
}

// What the header and the tree records of an archive say, checked.
struct ArchiveInfo {
  std::int32_t originalSize = 0;
  std::int16_t lastNode = 0;
  std::int16_t rootNode = 0;
  int leafCount = 0;              // byte values with a code
  int treeDepth = 0;              // the longest code, in bits
  std::int64_t archiveBytes = 0;  // the archive's length, when known
};

// The restored bytes a restore may take room for before it decodes: what the
// header announces, or none for a tree without a leaf, whose first code meets
// an absent child whatever the archive holds (a header of a few bytes could
// otherwise have 2 GiB taken for it).
inline std::int64_t roomToTake(const ArchiveInfo& info) { return info.leafCount > 0 ? info.originalSize : 0; }

// What a run over archives that follow one another in one stream found
// (`cat a.zep b.zep`). An archive's length is exact, from a pipe as well:
// the codes end in its last byte, whose bits after them are zero, or in the
// byte before it when they end on a byte boundary.
struct ArchiveSeries {
  std::int64_t archives = 0;       // whole archives restored (or tested)
  std::int64_t restoredBytes = 0;  // their original sizes together
  std::int64_t archiveBytes = 0;   // their lengths together, transfer padding too
  // Bytes after the last archive that begin no archive and are no transfer
  // padding (below): left alone, the run still succeeds. The caller decides
  // whether to warn.
  std::int64_t trailingBytes = 0;
  // The last archive ends with its last code: the stream lacks the byte
  // that completes it. Restored all the same; the caller decides whether to
  // warn.
  bool lacksLastByte = false;
};

// Bytes that old file transfers added after a file to fill their last
// block: fewer than a block of 128, all end-of-file marks (0x1A) or all
// zero. They belong to the archive they follow, so that every reader
// (zep-down, zep and the series calls) passes an archive that went through
// such a transfer without a word.
inline constexpr std::size_t TRANSFER_BLOCK_BYTES = 128;
inline constexpr std::uint8_t END_OF_FILE_MARK = 0x1A;

// Whether the `count` bytes after an archive are transfer padding.
inline bool isTransferPadding(const std::uint8_t* bytes, std::size_t count) {
  const auto allAre = [&](std::uint8_t value) {
    return std::all_of(bytes, bytes + count, [&](std::uint8_t b) { return b == value; });
  };
  return count > 0 && count < TRANSFER_BLOCK_BYTES && (allAre(END_OF_FILE_MARK) || allAre(0));
}

}  // namespace zep
