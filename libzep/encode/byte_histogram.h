// SPDX-License-Identifier: MIT
// Counting byte values. Four tables side by side, so that runs of one byte
// value do not wait on the same counter; added up when the counts are read.
// And the weight of a set of counts: a sum a pass can take byte by byte in a
// register, far cheaper than counting, that tells whether it read the bytes
// another pass counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"

namespace zep {

using ByteCounts = std::array<std::uint64_t, BYTE_VALUES>;

struct ByteHistogram {
  std::array<ByteCounts, 4> tables{};

  void add(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      ++tables[0][bytes[i]];
      ++tables[1][bytes[i + 1]];
      ++tables[2][bytes[i + 2]];
      ++tables[3][bytes[i + 3]];
    }
    for (; i < size; ++i) ++tables[0][bytes[i]];
  }

  void addTo(ByteCounts& total) const {
    for (const ByteCounts& table : tables) {
      for (std::size_t v = 0; v < total.size(); ++v) total[v] += table[v];
    }
  }
};

// Every byte value's weight: odd 64-bit numbers with no pattern among them
// (the finaliser of splitmix64), so that two sets of counts that differ
// weigh the same only by a coincidence of about one in 2^33 at the worst (a
// difference of 2^31 in every count that differs), and of one in 2^64 for
// any odd difference.
inline constexpr std::array<std::uint64_t, BYTE_VALUES> VALUE_WEIGHTS = [] {
  std::array<std::uint64_t, BYTE_VALUES> weights{};
  for (std::size_t v = 0; v < weights.size(); ++v) {
    std::uint64_t z = (v + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    weights[v] = (z ^ (z >> 31)) | 1;
  }
  return weights;
}();

// The sum, modulo 2^64, of every counted byte's weight.
inline std::uint64_t weightOf(const ByteCounts& counts) {
  std::uint64_t weight = 0;
  for (std::size_t v = 0; v < counts.size(); ++v) weight += counts[v] * VALUE_WEIGHTS[v];
  return weight;
}

}  // namespace zep
