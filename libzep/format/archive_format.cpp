// SPDX-License-Identifier: MIT
// The archive header, encoded and decoded.
#include "format/archive_format.h"


namespace zep {

// Packs the three header fields byte by byte, low byte first, and unpacks them the same way, so
// the layout doesn't depend on the machine's byte order; decoding judges no value and leaves that
// to checkHeader.
std::array<std::uint8_t, HEADER_BYTES> encodeHeader(const ArchiveHeader& header) {
  const auto size = static_cast<std::uint32_t>(header.originalSize);
  const auto last = static_cast<std::uint16_t>(header.lastNode);
  const auto root = static_cast<std::uint16_t>(header.rootNode);
  // A lastNode of 510 (0x01FE) goes out as FE 01.
  return {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24),
          static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8),
          static_cast<std::uint8_t>(root), static_cast<std::uint8_t>(root >> 8)};
}

ArchiveHeader decodeHeader(const std::uint8_t* bytes, std::size_t available) {
  std::array<std::uint8_t, HEADER_BYTES> full{};
  // With nothing available, `bytes` is never read; bytes past the eighth are ignored.
  for (std::size_t i = 0; i < available && i < full.size(); ++i) full[i] = bytes[i];
  ArchiveHeader header;
  // Widened before shifting, since a top byte of 0x80 or more would overflow a signed int; such a
  // size comes out negative, which checkHeader refuses.
  header.originalSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(full[0]) |
                                                  (static_cast<std::uint32_t>(full[1]) << 8) |
                                                  (static_cast<std::uint32_t>(full[2]) << 16) |
                                                  (static_cast<std::uint32_t>(full[3]) << 24));
  header.lastNode = static_cast<std::int16_t>(full[4] | (full[5] << 8));
  header.rootNode = static_cast<std::int16_t>(full[6] | (full[7] << 8));
  return header;
}

}  // namespace zep
