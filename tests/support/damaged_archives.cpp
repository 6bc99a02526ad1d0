// SPDX-License-Identifier: MIT
// The damaged archives: header fields out of range, records that are no
// tree, codes that walk off the tree, and cuts at every part of an archive.
#include "tests/support/damaged_archives.h"

#include "api/fault_texts.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_edits.h"
#include "tests/support/inputs.h"

namespace zep::test {
namespace {

// "aaaaabbc d" as zep-up writes it: a header, 8 records, 27 bytes in all.
const Bytes TEN = {0x0A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x60, 0x16, 0x04, 0x11, 0xC0, 0x48,
                   0x18, 0x66, 0x81, 0x00, 0x51, 0x9E, 0x04, 0x41, 0xC6, 0x93, 0x7D, 0x44, 0x80};

// Four kinds of source make up the list: TEN cut short or with one header field overwritten, a
// longer built archive cut short, small archives put together record by record, and plain text.
// The header's fields are originalSize in four bytes at offset 0, lastNode in two at 4 and
// rootNode in two at 6, low byte first. TEN holds lastNode 8, so rootNode 9 is the first index
// past it. An entry should keep the rest of its archive valid, so that the fault it names is the
// one a reader meets.
std::vector<DamagedArchive> makeDamagedArchives() {
  // Long enough that 100 missing bytes do not show from the length alone: these draws carry about
  // 4 bits each, near 2,000 bytes of codes, while 4,000 codes of one bit would need only 500.
  // Hence the entry's last field is false.
  const Bytes longer = buildArchive(skewed(4000, 9, 1.0 / 6));
  // The text entries fail at lastNode: bytes 4 and 5 of "This is" are 0x20 and 0x69, read as
  // 26912. In the cycle below the root, the code bit 0 leads straight to leaf 9, so decoding would
  // never enter the loop between records 1 and 2. With the bits "10", the 1 reaches leaf 65 and
  // the 0 then finds no child at the root, which only the decoding sees.
  return {
      {"empty file", Bytes{}, Fault::SHORT_HEADER, SHORT_HEADER_MESSAGE, true},
      {"cut inside the header", cut(TEN, 5), Fault::SHORT_HEADER, SHORT_HEADER_MESSAGE, true},
      {"header only", cut(TEN, 8), Fault::CUT_OFF, CUT_OFF_MESSAGE, true},
      {"cut inside the records", cut(TEN, 20), Fault::CUT_OFF, CUT_OFF_MESSAGE, true},
      {"cut inside the codes", cut(TEN, 25), Fault::CUT_OFF, CUT_OFF_MESSAGE, true},
      {"cut in the codes of a longer file", cut(longer, longer.size() - 100), Fault::CUT_OFF, CUT_OFF_MESSAGE, false},
      {"originalSize 0", withField(TEN, 0, 0, 4), Fault::SIZE_OUT_OF_RANGE, NO_BYTES_MESSAGE, true},
      {"originalSize negative", withField(TEN, 0, -5, 4), Fault::SIZE_OUT_OF_RANGE, NO_BYTES_MESSAGE, true},
      {"lastNode 0", withField(TEN, 4, 0, 2), Fault::NODE_COUNT, NODE_COUNT_MESSAGE, true},
      {"lastNode negative", withField(TEN, 4, -1, 2), Fault::NODE_COUNT, NODE_COUNT_MESSAGE, true},
      {"lastNode 511", withField(TEN, 4, 511, 2), Fault::NODE_COUNT, NODE_COUNT_MESSAGE, true},
      {"lastNode 512", withField(TEN, 4, 512, 2), Fault::NODE_COUNT, NODE_COUNT_MESSAGE, true},
      {"lastNode 600", withField(TEN, 4, 600, 2), Fault::NODE_COUNT, NODE_COUNT_MESSAGE, true},
      {"rootNode negative", withField(TEN, 6, -2, 2), Fault::ROOT_RANGE, ROOT_RANGE_MESSAGE, true},
      {"rootNode past lastNode", withField(TEN, 6, 9, 2), Fault::ROOT_RANGE, ROOT_RANGE_MESSAGE, true},
      {"rootNode 511", withField(TEN, 6, 511, 2), Fault::ROOT_RANGE, ROOT_RANGE_MESSAGE, true},
      {"child past lastNode", archiveOf(1, 1, 0, {innerRecord(2, ABSENT), leafRecord(65)}, "1"), Fault::CHILD_RANGE,
       CHILD_RANGE_MESSAGE, true},
      {"child far past lastNode", archiveOf(1, 1, 0, {innerRecord(5, ABSENT), leafRecord(65)}, "1"), Fault::CHILD_RANGE,
       CHILD_RANGE_MESSAGE, true},
      {"child 511", archiveOf(1, 2, 0, {innerRecord(1, 511), leafRecord(65), leafRecord(66)}, "1"), Fault::CHILD_RANGE,
       CHILD_RANGE_MESSAGE, true},
      {"root is a leaf", archiveOf(1, 1, 1, {innerRecord(1, ABSENT), leafRecord(65)}, "1"), Fault::LEAF_ROOT,
       LEAF_ROOT_MESSAGE, true},
      {"cycle through the root", archiveOf(1, 2, 0, {innerRecord(1, 2), innerRecord(0, ABSENT), leafRecord(65)}, "0"),
       Fault::NOT_ONE_TREE, NOT_ONE_TREE_MESSAGE, true},
      {"cycle below the root",
       archiveOf(1, 3, 0, {innerRecord(1, 3), innerRecord(2, ABSENT), innerRecord(1, ABSENT), leafRecord(9)}, "0"),
       Fault::NOT_ONE_TREE, NOT_ONE_TREE_MESSAGE, true},
      {"root is its own child", archiveOf(1, 1, 0, {innerRecord(0, 1), leafRecord(65)}, "0"), Fault::NOT_ONE_TREE,
       NOT_ONE_TREE_MESSAGE, true},
      {"shared child", archiveOf(1, 1, 0, {innerRecord(1, 1), leafRecord(65)}, "1"), Fault::NOT_ONE_TREE,
       NOT_ONE_TREE_MESSAGE, true},
      {"record outside the tree", archiveOf(1, 2, 0, {innerRecord(1, ABSENT), leafRecord(65), leafRecord(66)}, "1"),
       Fault::NOT_ONE_TREE, NOT_ONE_TREE_MESSAGE, true},
      {"walk into an absent child", archiveOf(2, 1, 0, {innerRecord(1, ABSENT), leafRecord(65)}, "10"),
       Fault::ABSENT_CHILD, ABSENT_CHILD_MESSAGE, false},
      {"walk into a childless inner record",
       archiveOf(1, 2, 0, {innerRecord(1, 2), leafRecord(65), innerRecord(ABSENT, ABSENT)}, "01"), Fault::ABSENT_CHILD,
       ABSENT_CHILD_MESSAGE, false},
      {"plain text", bytesOf("This is a plain text file, not an archive at all.\n"), Fault::NODE_COUNT,
       NODE_COUNT_MESSAGE, true},
      {"plain text with a line break", bytesOf("Dear reader,\nthis file was never compressed.\n"), Fault::NODE_COUNT,
       NODE_COUNT_MESSAGE, true},
  };
}

}  // namespace

// The list is built on the first call and kept until the process ends, so the reference and the
// entries' pointers can be held by any test. It reads TEN, so a first call must come after this
// file's static objects are set up.
const std::vector<DamagedArchive>& damagedArchives() {
  static const std::vector<DamagedArchive> archives = makeDamagedArchives();
  return archives;
}

}  // namespace zep::test
