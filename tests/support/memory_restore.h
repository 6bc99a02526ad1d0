// SPDX-License-Identifier: MIT
// zep-down's core run in memory: an archive restored by the library or by
// the bit-by-bit oracle, with the fault it ended with (and the stop the
// programs make of it) and the percentages it reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/archive_restore.h"
#include "tests/support/test_files.h"

namespace zep::test {

struct MemoryRestore {
  Bytes bytes;
  Fault fault = Fault::NONE;
  std::optional<std::string> stopMessage;
  std::vector<std::int32_t> percents;
};

MemoryRestore restoreInMemory(const Bytes& archive, const DecodeSettings& settings = {});
// The same on the bit-by-bit decoding (restoreBitByBit).
MemoryRestore restoreBitByBitInMemory(const Bytes& archive);

}  // namespace zep::test
