// Counting byte values. Four tables side by side, so that runs of one byte
// value do not wait on the same counter; added up when the counts are read.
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

}  // namespace zep
