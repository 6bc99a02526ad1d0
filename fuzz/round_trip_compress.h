// zep-up's core in memory, for the round-trip target, behind a header that
// names none of the compressor's own types (the two cores each have a
// ProgressReport of their own and cannot share one translation unit).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zep::fuzz {

struct CompressedInMemory {
  std::vector<std::uint8_t> archive;
  std::int64_t reportedLength = 0;  // the archive length the compressor reports
};

// The archive of `input` (not empty), or nothing when the run stopped.
std::optional<CompressedInMemory> compressForRoundTrip(const std::vector<std::uint8_t>& input);

}  // namespace zep::fuzz
