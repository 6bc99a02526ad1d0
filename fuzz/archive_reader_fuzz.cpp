// Any bytes as an archive, restored in memory. The restore either ends the
// run with a message or restores exactly as many bytes as the header
// announces; when the tests' own reader, which shares no code with the
// program, also reads the bytes as an archive, both restore the same file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decompressor/archive_restore.h"
#include "shared/blockio/memory_io.h"
#include "shared/console/failure.h"
#include "tests/support/reference_archive_reader.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zep::MemorySource source(std::span<const std::uint8_t>(data, size));
  zep::MemorySink sink;
  try {
    zep::restoreArchive(source, sink);
  } catch (const zep::RunStop& stop) {
    require(stop.kind == zep::StopKind::Error && !stop.message.empty());
    return 0;
  }
  require(size >= 8);
  const auto originalSize = static_cast<std::int32_t>(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                                      std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
  require(originalSize >= 1 && sink.bytes.size() == static_cast<std::size_t>(originalSize));
  const zep::test::ReferenceArchive reference = zep::test::readReferenceArchive(zep::test::Bytes(data, data + size));
  if (reference.fault.empty()) require(reference.restored == sink.bytes);
  return 0;
}
