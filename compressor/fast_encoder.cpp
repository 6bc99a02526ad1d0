// The word-packed coding loop, in variants by how many codes fit one flush.
#include "compressor/fast_encoder.h"

#include <cstring>

namespace zep {
namespace {

inline void storeBigEndian(std::uint8_t* out, std::uint64_t word) {
  word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof word);
}

// K codes are appended between flushes. After a flush at most 7 bits are
// pending, so K codes of up to 56 / K bits each leave count <= 63: the shift
// by 64 - count never reaches 64 and the container never overflows.
template <unsigned K>
std::size_t encodeRun(const std::uint8_t* in, std::size_t n, const PackedCode* codes,
                      BitContainer& container, std::uint8_t* out) {
  std::uint64_t bits = container.bits;
  unsigned count = container.count;
  std::uint8_t* next = out;
  std::size_t i = 0;
  const auto append = [&](std::uint8_t value) {
    const PackedCode code = codes[value];
    count += static_cast<unsigned>(code & 0xFF);
    bits |= (code >> 8) << (64 - count);
  };
  const auto flush = [&] {
    storeBigEndian(next, bits);
    next += count >> 3;
    bits <<= count & ~7u;
    count &= 7;
  };
  for (; i + K <= n; i += K) {
    for (unsigned k = 0; k < K; ++k) append(in[i + k]);
    flush();
  }
  for (; i < n; ++i) {
    append(in[i]);
    flush();
  }
  container.bits = bits;
  container.count = count;
  return static_cast<std::size_t>(next - out);
}

}  // namespace

std::size_t encodeBytes(const std::uint8_t* in, std::size_t n, const PackedCodeTable& codes,
                        int maxLength, BitContainer& container, std::uint8_t* out) {
  if (maxLength <= 14) return encodeRun<4>(in, n, codes.data(), container, out);
  if (maxLength <= 18) return encodeRun<3>(in, n, codes.data(), container, out);
  if (maxLength <= 28) return encodeRun<2>(in, n, codes.data(), container, out);
  return encodeRun<1>(in, n, codes.data(), container, out);
}

}  // namespace zep
