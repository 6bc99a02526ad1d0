// Any bytes as an archive, restored in memory. The restore either ends the
// run with a message or restores exactly as many bytes as the header
// announces; the table-driven, the chunked (in chunks of a few dozen to a
// few hundred bits, on two threads) and the bit-by-bit decoding agree on
// which, on the message and on the bytes; and when the tests' own reader,
// which shares no code with the program, also reads the bytes as an archive,
// it restores the same file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "decode/archive_restore.h"
#include "io/memory_io.h"
#include "shared/stop/run_stop.h"
#include "tests/support/bit_by_bit_coders.h"
#include "tests/support/reference_archive_reader.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Outcome {
  std::optional<std::string> stop;  // the message, when the run stopped
  std::vector<std::uint8_t> bytes;
};

// The library's restore with `settings`, or without them the bit-by-bit one.
Outcome restore(std::span<const std::uint8_t> archive, const std::optional<zep::FastDecodeSettings>& settings) {
  zep::MemorySource source(archive);
  zep::MemorySink sink;
  Outcome outcome;
  const zep::Result restored =
      settings ? zep::restoreArchive(source, sink, {}, *settings) : zep::test::restoreBitByBit(source, sink);
  if (!restored) {
    require(restored.fault != zep::Fault::IO && restored.fault != zep::Fault::CANCELLED);
    require(!zep::faultMessage(restored.fault).empty());
    outcome.stop = std::string(zep::faultMessage(restored.fault));
  }
  outcome.bytes = std::move(sink.bytes);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  zep::FastDecodeSettings window;
  window.chunking = zep::FastDecodeSettings::Chunking::NEVER;
  zep::FastDecodeSettings chunked;
  chunked.chunking = zep::FastDecodeSettings::Chunking::ALWAYS;
  chunked.threads = 2;
  // The chunk length varies with the input, so that chunk and round ends
  // fall everywhere.
  chunked.geometry = zep::ChunkGeometry{static_cast<std::uint32_t>(16 + size % 300), 2 + static_cast<int>(size % 3)};
  const Outcome fast = restore(archive, window);
  const Outcome inChunks = restore(archive, chunked);
  const Outcome plain = restore(archive, std::nullopt);
  require(fast.stop == plain.stop);
  require(inChunks.stop == plain.stop);
  if (fast.stop) return 0;
  require(fast.bytes == plain.bytes);
  require(inChunks.bytes == plain.bytes);
  require(size >= 8);
  const auto originalSize = static_cast<std::int32_t>(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                                      std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
  require(originalSize >= 1 && fast.bytes.size() == static_cast<std::size_t>(originalSize));
  const zep::test::ReferenceArchive reference = zep::test::readReferenceArchive(zep::test::Bytes(data, data + size));
  if (reference.fault.empty()) require(reference.restored == fast.bytes);
  return 0;
}
