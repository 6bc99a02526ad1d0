// SPDX-License-Identifier: MIT
// The word-packed coding loop, in variants by how many codes fit one flush.
#include "encode/packed_codes.h"

#include "common/bit_stream.h"

namespace zep {
namespace {

// The code bits of a packed code, in place at the top of the word.
constexpr std::uint64_t CODE_BITS = ~std::uint64_t{0xFF};

// K codes go out between flushes. After a flush at most 7 bits are pending,
// so K codes of up to 56 / K bits each leave count <= 63: a code's shift
// never reaches 64 and the container never overflows. Each code goes in
// with one shift by the running count and one addition to it, so that the
// step a byte waits on is a single addition (joining the codes of a group
// among themselves first gave twice the registers, which the compiler
// spilled, the container among them).
// With WEIGH, each byte's weight is also added to `weight`: the coding pass
// checks what it read against the counting pass without a second loop over
// the bytes. A sum in a register, not a count: counting in the loop (a
// load and a store per byte, waiting on each other in runs of one value)
// took 13 to 23 % of zep-up's time on two cores.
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
  const auto put = [&](std::uint8_t value) {
    const PackedCode code = codes[value];
    bits |= (code & CODE_BITS) >> count;
    count += static_cast<unsigned>(code & 0xFF);
    if constexpr (WEIGH) weighed += VALUE_WEIGHTS[value];
  };
  for (; i + K <= n; i += K) {
    for (unsigned j = 0; j < K; ++j) put(in[i + j]);
    flush();
  }
  for (; i < n; ++i) {
    put(in[i]);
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
