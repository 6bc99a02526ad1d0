// SPDX-License-Identifier: MIT
// Any bytes as an archive, restored in memory. The restore either ends the
// run with a message or restores exactly as many bytes as the header
// announces; the table-driven, the chunked (in chunks of a few dozen to a
// few hundred bits, on two threads or on the calling thread alone) and the
// bit-by-bit decoding agree on which, on the message and on the bytes. The
// tests' own reader, which shares no code with the library and checks less,
// is held to it both ways: what the library restores it restores too, byte
// for byte, and what the library refuses for a fault that reader can see it
// refuses as well, at the same stage. The fuzzer runs with two cores
// whatever its CPU mask, so that the chunked decoding's second thread runs
// on a machine of one core too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "decode/archive_restore.h"
#include "common/memory_io.h"
#include "shared/stop/run_stop.h"
#include "threads/worker_pool.h"
#include "tests/support/thread_seam.h"
#include "tests/support/bit_by_bit_coders.h"
#include "tests/support/reference_archive_reader.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Outcome {
  zep::Fault fault = zep::Fault::NONE;
  std::optional<std::string> stop;  // the message, when the run stopped
  std::vector<std::uint8_t> bytes;
};

using zep::test::ReferenceFault;

// Whether the reference reader's verdict fits the library's fault. The
// library checks the size, a record count of 1 and the tree's shape before
// any code; the reference reader does not, so after those faults it may find
// anything past the header. Records cut off are found before their child
// indexes are checked, so a bad index that comes first is the reference
// reader's CHILD_RANGE and the library's CUT_OFF; and the library's CUT_OFF
// of codes may come from its length check, before a walk meets an absent
// branch.
bool fitsReference(zep::Fault fault, ReferenceFault reference, int lastNode) {
  using zep::Fault;
  const bool pastHeader = reference != ReferenceFault::SHORT_HEADER && reference != ReferenceFault::HEADER_RANGE;
  const bool pastRecords = pastHeader && reference != ReferenceFault::RECORDS_CUT_OFF &&
                           reference != ReferenceFault::CHILD_RANGE;
  switch (fault) {
    case Fault::NONE: return reference == ReferenceFault::NONE;
    case Fault::SHORT_HEADER: return reference == ReferenceFault::SHORT_HEADER;
    case Fault::SIZE_OUT_OF_RANGE: return reference != ReferenceFault::SHORT_HEADER;
    case Fault::NODE_COUNT:
      return lastNode == 0 ? reference != ReferenceFault::SHORT_HEADER : reference == ReferenceFault::HEADER_RANGE;
    case Fault::ROOT_RANGE: return reference == ReferenceFault::HEADER_RANGE;
    case Fault::CHILD_RANGE: return reference == ReferenceFault::CHILD_RANGE;
    case Fault::LEAF_ROOT:
    case Fault::NOT_ONE_TREE: return pastRecords;
    case Fault::ABSENT_CHILD: return reference == ReferenceFault::ABSENT_BRANCH;
    case Fault::CUT_OFF:
      return reference == ReferenceFault::RECORDS_CUT_OFF || reference == ReferenceFault::CHILD_RANGE ||
             reference == ReferenceFault::CODES_CUT_OFF || reference == ReferenceFault::ABSENT_BRANCH;
    default: return false;
  }
}

// The library's restore with `settings`, or without them the bit-by-bit one.
Outcome restore(std::span<const std::uint8_t> archive, const std::optional<zep::DecodeSettings>& settings) {
  zep::MemorySource source(archive);
  zep::MemorySink sink;
  Outcome outcome;
  const zep::Result restored =
      settings ? zep::restoreArchive(source, sink, {}, *settings) : zep::test::restoreBitByBit(source, sink);
  outcome.fault = restored.fault;
  if (!restored) {
    require(restored.fault != zep::Fault::IO && restored.fault != zep::Fault::CANCELLED);
    require(!zep::faultMessage(restored.fault).empty());
    outcome.stop = std::string(zep::faultMessage(restored.fault));
  }
  outcome.bytes = std::move(sink.bytes);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zep::overrideUsableCoresForTesting(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  zep::DecodeSettings window;
  window.chunking = zep::DecodeSettings::Chunking::NEVER;
  zep::DecodeSettings chunked;
  chunked.chunking = zep::DecodeSettings::Chunking::ALWAYS;
  // Most inputs are decoded on two threads; the rest on the calling thread
  // alone, which joins, decodes and writes every round itself (as on a
  // machine of one core), and starts no thread. The count is taken apart
  // from the geometry's residues (7 is prime to 300 and to 3).
  chunked.threads = size % 7 < 4 ? 2 : 1;
  // The chunk length varies with the input, so that chunk and round ends
  // fall everywhere.
  chunked.geometry = zep::ChunkGeometry{static_cast<std::uint32_t>(16 + size % 300), 2 + static_cast<int>(size % 3)};
  const Outcome fast = restore(archive, window);
  const Outcome inChunks = restore(archive, chunked);
  const Outcome plain = restore(archive, std::nullopt);
  require(fast.stop == plain.stop);
  require(inChunks.stop == plain.stop);
  require(fast.fault == plain.fault && inChunks.fault == plain.fault);
  if (!fast.stop) {
    require(fast.bytes == plain.bytes);
    require(inChunks.bytes == plain.bytes);
  }

  // Every code takes a bit unless the root is a leaf: an archive that claims
  // more bytes than it has bits cannot be restored, and where its root may
  // be a leaf (which the library refuses before any code) the reference
  // reader would only fill memory with that leaf's value.
  const auto originalSize =
      size < 8 ? 0
               : static_cast<std::int32_t>(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                           std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
  if (size >= 8 && originalSize > static_cast<std::int64_t>(size - 8) * 8) {
    require(fast.fault != zep::Fault::NONE);
    if (fast.fault == zep::Fault::LEAF_ROOT || fast.fault == zep::Fault::NODE_COUNT) return 0;
  }
  const zep::test::ReferenceArchive reference = zep::test::readReferenceArchive(zep::test::Bytes(data, data + size));
  const int lastNode = size < 8 ? 0 : static_cast<std::int16_t>(data[4] | data[5] << 8);
  require(fitsReference(fast.fault, reference.kind, lastNode));
  if (fast.stop) return 0;
  require(originalSize >= 1 && fast.bytes.size() == static_cast<std::size_t>(originalSize));
  require(reference.restored == fast.bytes);
  return 0;
}
