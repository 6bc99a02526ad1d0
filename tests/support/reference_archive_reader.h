// SPDX-License-Identifier: MIT
// An archive reader for the tests, written from the layout alone and sharing
// no code with either program: header fields read byte by byte, then a plain
// bit-by-bit walk over the stream (most significant bit first, number fields
// lowest bit first), the records, and the codes walked from the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {

struct ReferenceRecord {
  bool leaf = false;
  int value = -1;  // leaf: the byte value
  int one = -1;    // inner: child taken on a 1 bit, -1 for none
  int zero = -1;   // inner: child taken on a 0 bit, -1 for none
};

// What the reader found wrong, in the order it reads: the header's length
// and indexes, the records, then the codes. It checks less than the library
// (no size of 0, no record count of 1, no shape of the tree), so a fault here
// is one the library finds as well, under its own name.
enum class ReferenceFault {
  NONE,
  SHORT_HEADER,     // fewer than 8 bytes
  HEADER_RANGE,     // lastNode outside 0..510, or rootNode outside 0..lastNode
  RECORDS_CUT_OFF,  // the file ends inside the records
  CHILD_RANGE,      // a record names a record past lastNode
  ABSENT_BRANCH,    // a code takes a branch the record does not have
  CODES_CUT_OFF,    // the file ends inside a code
  ENDLESS_CODE,     // a code walks more steps than there are records: a cycle
};

struct ReferenceArchive {
  std::int32_t originalSize = 0;
  int lastNode = 0;
  int rootNode = 0;
  std::vector<ReferenceRecord> records;
  std::int64_t recordBits = 0;
  std::int64_t totalBits = 0;  // records and codes: T
  Bytes restored;
  // Empty when the archive was read without fault; otherwise what was wrong.
  std::string fault;
  ReferenceFault kind = ReferenceFault::NONE;
  // Whether the bits after T in the last byte, and any whole byte after it, are zero.
  bool completionBitsZero = false;
};

ReferenceArchive readReferenceArchive(const Bytes& archive);

}  // namespace zep::test
