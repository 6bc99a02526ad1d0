// SPDX-License-Identifier: MIT
// The damaged archives every layer refuses: each with the Fault the library
// gives for it and the line zep-down shows, so that the library's calls,
// zep-down and zep are held to one list of what damage there is.
#pragma once

#include <vector>

#include "tests/support/test_files.h"
#include "common/results.h"

namespace zep::test {

struct DamagedArchive {
  const char* name;
  Bytes bytes;
  Fault fault;          // what a restore of it gives
  const char* message;  // zep-down's line for it (faultMessage of `fault`)
  // readArchiveInfo refuses it too: by its header or records, or by a
  // length too short for the codes they announce.
  bool seenBeforeDecoding;
};

// Small archives (most under 30 bytes), each damaged in one way.
const std::vector<DamagedArchive>& damagedArchives();

}  // namespace zep::test
