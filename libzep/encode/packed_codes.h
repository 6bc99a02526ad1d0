// SPDX-License-Identifier: MIT
// Whole-word code emission for the coding loop. Every byte value's code is
// packed once into a machine word with its length; codes are appended whole
// to a 64-bit container whose oldest bit is the most significant, and whole
// bytes leave the container at each flush. The result is bit for bit the
// stream that the per-bit step gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"
#include "encode/byte_histogram.h"

namespace zep {

// A code at the top of a word, its length in the lowest byte:
// (bits << (64 - length)) | length, length 1..41. At the top, a code goes
// into the container with one shift by the bits already there.
using PackedCode = std::uint64_t;
using PackedCodeTable = std::array<PackedCode, BYTE_VALUES>;

constexpr PackedCode packCode(std::uint64_t bits, int length) {
  return (bits << (64 - length)) | static_cast<std::uint64_t>(length);
}
constexpr int packedLength(PackedCode code) { return static_cast<int>(code & 0xFF); }
static_assert(MAX_CODE_BITS + 8 <= 64, "a packed code fits one word");

// The bits not yet in a whole byte between calls: `count` of them (0..7
// after every call), oldest at bit 63, all lower bits zero.
struct BitContainer {
  std::uint64_t bits = 0;
  unsigned count = 0;
};

// Slack the output buffer needs past the bytes written: a flush stores a whole
// word even when fewer of its bytes are complete.
inline constexpr std::size_t ENCODE_SLACK = 8;

// Appends the codes of in[0..n) to the container and writes the whole bytes
// to out; returns how many. out needs room for n * maxLength / 8 + ENCODE_SLACK
// bytes. `maxLength` is the longest code of any byte value in `in`.
std::size_t encodeBytes(const std::uint8_t* in, std::size_t n, const PackedCodeTable& codes,
                        int maxLength, BitContainer& container, std::uint8_t* out);

// encodeBytes that also adds the VALUE_WEIGHTS of the bytes of in[0..n) to
// `weight`.
std::size_t encodeAndWeigh(const std::uint8_t* in, std::size_t n, const PackedCodeTable& codes, int maxLength,
                           BitContainer& container, std::uint8_t* out, std::uint64_t& weight);

}  // namespace zep
