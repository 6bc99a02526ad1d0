// zep-up's core in memory, through the tests' in-memory compressor.
#include "fuzz/round_trip_compress.h"

#include "shared/console/failure.h"
#include "tests/support/memory_compressor.h"

namespace zep::fuzz {

std::optional<CompressedInMemory> compressForRoundTrip(const std::vector<std::uint8_t>& input) {
  try {
    test::MemoryCompression compressed = test::compressInMemory(input);
    return CompressedInMemory{std::move(compressed.archive), compressed.archiveLength};
  } catch (const RunStop&) {
    return std::nullopt;
  }
}

}  // namespace zep::fuzz
