// SPDX-License-Identifier: MIT
// Any non-empty bytes as a file, through both programs' cores: the tests'
// bit-by-bit coders and the library's (which read a file) write the same
// archive, and it is byte for byte the one the tests' own writer makes from
// the format's rules (that writer shares no code with the library, so a tie
// broken the wrong way in the tree construction shows even where both
// archives restore); the archive has the length its bit count gives (8
// header bytes, the stream's whole bytes and one byte more for the
// completion bits), and the library's decoding and the bit-by-bit one
// restore the file unchanged.
#include <cstddef>
#include <cstdint>

#include "decode/archive_restore.h"
#include "common/memory_io.h"
#include "shared/stop/run_stop.h"
#include "tests/support/bit_by_bit_coders.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/reference_archive_reader.h"
#include "tests/support/reference_encoder.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

template <typename Restore>
zep::test::Bytes restore(const zep::test::Bytes& archive, Restore restoreWith) {
  zep::MemorySource source(archive);
  zep::MemorySink sink;
  require(restoreWith(source, sink, zep::PassControl{}).ok());
  return std::move(sink.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const zep::test::Bytes input(data, data + size);
  zep::test::MemoryCompression plain;
  zep::test::MemoryCompression fast;
  try {
    plain = zep::test::compressInMemory(input);
    fast = zep::test::compressThroughFile(input);
  } catch (const zep::RunStop&) {
    // No input this short can make a tree deeper than the codes allow.
    require(false);
  }
  require(fast.archive == plain.archive);
  require(zep::test::encodeReference(input).archive == plain.archive);
  require(static_cast<std::int64_t>(plain.archive.size()) == plain.archiveLength);
  const zep::test::ReferenceArchive reference = zep::test::readReferenceArchive(plain.archive);
  require(reference.fault.empty() && reference.completionBitsZero);
  require(static_cast<std::int64_t>(plain.archive.size()) == 8 + reference.totalBits / 8 + 1);

  require(restore(plain.archive, [](zep::ByteSource& source, zep::ByteSink& sink, const zep::PassControl& control) {
            return zep::restoreArchive(source, sink, control);
          }) == input);
  require(restore(plain.archive, zep::test::restoreBitByBit) == input);
  return 0;
}
