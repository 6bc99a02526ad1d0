// SPDX-License-Identifier: MIT
// Bytes that old file transfers added after a file to fill their last
// block: fewer than a block of 128, all end-of-file marks (0x1A) or all
// zero. They belong to the archive they follow, so that every reader
// (zep-down, zep and the series calls of the library) passes an archive
// that went through such a transfer without a word.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zep {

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
