// 64-bit words of the bit stream: the stream is packed most significant bit
// first, so its bytes read and write as big-endian words, whatever the
// machine's own order. Unaligned access goes through memcpy.
#pragma once

#include <cstdint>
#include <cstring>

namespace zep {

inline std::uint64_t loadBigEndian(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word);
}

inline void storeBigEndian(std::uint8_t* out, std::uint64_t word) {
  word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof word);
}

}  // namespace zep
