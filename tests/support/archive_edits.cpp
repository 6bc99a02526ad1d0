// SPDX-License-Identifier: MIT
// Cutting archives and overwriting their header fields.
#include "tests/support/archive_edits.h"

#include <stdexcept>

namespace zep::test {

// Makes damaged copies of an archive, working on a by-value parameter and throwing
// std::invalid_argument instead of reaching past the end.
Bytes cut(Bytes archive, std::size_t length) {
  if (length > archive.size()) throw std::invalid_argument("a cut past the archive's end");
  archive.resize(length);
  return archive;
}

Bytes withField(Bytes archive, std::size_t offset, std::int32_t value, int width) {
  if (offset + static_cast<std::size_t>(width) > archive.size()) throw std::invalid_argument("a field past the end");
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < width; ++i) {
    // The lowest byte goes first: 258 over a width of 2 is written as 02 01.
    archive[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  return archive;
}

}  // namespace zep::test
