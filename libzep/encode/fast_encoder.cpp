// The word-packed coding loop, in variants by how many codes fit one flush.
#include "encode/fast_encoder.h"

#include "bits/bit_stream.h"

namespace zep {
namespace {

// The codes of K input bytes joined into one right-aligned word.
template <unsigned K>
inline void joinCodes(const std::uint8_t* in, const PackedCode* codes, std::uint64_t& bits, unsigned& length) {
  if constexpr (K == 1) {
    const PackedCode code = codes[in[0]];
    bits = code >> 8;
    length = static_cast<unsigned>(code & 0xFF);
  } else {
    std::uint64_t high, low;
    unsigned highLength, lowLength;
    joinCodes<K / 2>(in, codes, high, highLength);
    joinCodes<K / 2>(in + K / 2, codes, low, lowLength);
    bits = (high << lowLength) | low;
    length = highLength + lowLength;
  }
}

// K codes go out between flushes. After a flush at most 7 bits are pending,
// so K codes of up to 56 / K bits each leave count <= 63: the shift by
// 64 - count never reaches 64 and the container never overflows. The K codes
// are first joined into one word among themselves, so that only one step per
// group waits on the running bit count.
// With WEIGH, each byte's weight is also added to `weight`: the coding pass
// checks what it read against the counting pass without a second loop over
// the bytes. A sum in a register, not a count: counting in the loop (a
// load and a store per byte, waiting on each other in runs of one value)
// cost a fifth of the pass on text and more on runs.
template <unsigned K, bool WEIGH>
std::size_t encodeRun(const std::uint8_t* in, std::size_t n, const PackedCode* codes,
                      BitContainer& container, std::uint8_t* out, std::uint64_t* weight) {
  std::uint64_t bits = container.bits;
  unsigned count = container.count;
  std::uint8_t* next = out;
  std::uint64_t weighed = 0;
  std::size_t i = 0;
  const auto flush = [&] {
    storeBigEndian(next, bits);
    next += count >> 3;
    bits <<= count & ~7u;
    count &= 7;
  };
  for (; i + K <= n; i += K) {
    // Join neighbours pairwise, then pairs of pairs: the joins of one level
    // do not wait on each other, and only the final append waits on count.
    std::uint64_t group;
    unsigned groupLength;
    joinCodes<K>(in + i, codes, group, groupLength);
    if constexpr (WEIGH) {
      for (unsigned j = 0; j < K; ++j) weighed += VALUE_WEIGHTS[in[i + j]];
    }
    count += groupLength;
    bits |= group << (64 - count);
    flush();
  }
  for (; i < n; ++i) {
    if constexpr (WEIGH) weighed += VALUE_WEIGHTS[in[i]];
    const PackedCode code = codes[in[i]];
    count += static_cast<unsigned>(code & 0xFF);
    bits |= (code >> 8) << (64 - count);
    flush();
  }
  container.bits = bits;
  container.count = count;
  if constexpr (WEIGH) *weight += weighed;
  return static_cast<std::size_t>(next - out);
}

}  // namespace

std::size_t encodeBytes(const std::uint8_t* in, std::size_t n, const PackedCodeTable& codes,
                        int maxLength, BitContainer& container, std::uint8_t* out) {
  if (maxLength <= 7) return encodeRun<8, false>(in, n, codes.data(), container, out, nullptr);
  if (maxLength <= 14) return encodeRun<4, false>(in, n, codes.data(), container, out, nullptr);
  if (maxLength <= 28) return encodeRun<2, false>(in, n, codes.data(), container, out, nullptr);
  return encodeRun<1, false>(in, n, codes.data(), container, out, nullptr);
}

std::size_t encodeAndWeigh(const std::uint8_t* in, std::size_t n, const PackedCodeTable& codes, int maxLength,
                           BitContainer& container, std::uint8_t* out, std::uint64_t& weight) {
  if (maxLength <= 7) return encodeRun<8, true>(in, n, codes.data(), container, out, &weight);
  if (maxLength <= 14) return encodeRun<4, true>(in, n, codes.data(), container, out, &weight);
  if (maxLength <= 28) return encodeRun<2, true>(in, n, codes.data(), container, out, &weight);
  return encodeRun<1, true>(in, n, codes.data(), container, out, &weight);
}

}  // namespace zep
