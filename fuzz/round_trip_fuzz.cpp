// Any non-empty bytes as a file: compressed in memory with zep-up's core and
// restored with zep-down's, they come back unchanged, and the archive has
// the length its bit count gives (8 header bytes, the stream's whole bytes
// and one byte more for the completion bits).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "decompressor/archive_restore.h"
#include "fuzz/round_trip_compress.h"
#include "shared/blockio/memory_io.h"
#include "shared/console/failure.h"
#include "tests/support/reference_archive_reader.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const zep::test::Bytes input(data, data + size);
  const std::optional<zep::fuzz::CompressedInMemory> compressed = zep::fuzz::compressForRoundTrip(input);
  // No input this short can make a tree deeper than the codes allow.
  require(compressed.has_value());
  require(static_cast<std::int64_t>(compressed->archive.size()) == compressed->reportedLength);
  const zep::test::ReferenceArchive reference = zep::test::readReferenceArchive(compressed->archive);
  require(reference.fault.empty() && reference.completionBitsZero);
  require(static_cast<std::int64_t>(compressed->archive.size()) == 8 + reference.totalBits / 8 + 1);

  zep::MemorySource source(compressed->archive);
  zep::MemorySink sink;
  try {
    zep::restoreArchive(source, sink);
  } catch (const zep::RunStop&) {
    require(false);
  }
  require(sink.bytes == input);
  return 0;
}
