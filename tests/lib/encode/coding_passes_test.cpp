// SPDX-License-Identifier: MIT
// The library's counting and coding passes (encode/coding_passes) leave
// exactly what the plain byte-by-byte passes leave: the same archive bytes
// and, through zep-up's core, the same screen, for small and chunked inputs,
// skewed and uniform ones, and codes past 32 bits; the header and the tree
// records go out in one write; and a file that changed between the two
// passes is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "encode/coding_passes.h"
#include "common/memory_io.h"
#include "shared/stop/run_stop.h"
#include "tests/support/inputs.h"
#include "tests/support/memory_compressor.h"
#include "tests/support/output_block_writer.h"
#include "tests/support/stop_message.h"

namespace zep {
namespace {

void expectSameResult(const test::Bytes& input, const std::string& what) {
  const test::MemoryCompression plain = test::compressInMemory(input);
  const test::MemoryCompression library = test::compressThroughFile(input);
  ASSERT_EQ(library.archive, plain.archive) << what;
  EXPECT_EQ(library.archiveLength, plain.archiveLength) << what;
  // The length the archive is opened for, to set its room aside, is exact.
  EXPECT_EQ(plain.plannedLength, plain.archiveLength) << what;
  EXPECT_EQ(library.plannedLength, library.archiveLength) << what;
  EXPECT_TRUE(library.console->screen.cells() == plain.console->screen.cells()) << what << ": screens differ";
  EXPECT_EQ(library.console->screen.rawRow(), plain.console->screen.rawRow()) << what;
  EXPECT_EQ(library.console->screen.rawColumn(), plain.console->screen.rawColumn()) << what;
}

TEST(CodingPasses, SameArchiveAndScreenAsPlainPasses) {
  unsigned seed = 5;
  for (const std::size_t size : {std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{10001},
                                 std::size_t{20000}, std::size_t{600 * 1024 + 5}, std::size_t{1300 * 1024}}) {
    const std::vector<std::pair<const char*, test::Bytes>> inputs = {
        {"uniform", test::uniform(size, ++seed)},
        {"skewed", test::skewed(size, ++seed, 0.2)},
        {"one value", test::Bytes(size, 'q')},
        {"text", test::text(size, ++seed)},
    };
    for (const auto& [kind, input] : inputs) expectSameResult(input, std::to_string(size) + " bytes, " + kind);
  }
}

TEST(CodingPasses, CodesPastThirtyTwoBits) {
  // Fibonacci-like counts make a chain-shaped tree: 34 values give codes of
  // up to 33 bits.
  expectSameResult(test::fibonacciBytes(34), "Fibonacci counts");
}

// Keeps what it is given, and the size of every write.
class WriteCountingSink final : public ByteSink {
 public:
  test::Bytes bytes;
  std::vector<std::size_t> writes;

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    writes.push_back(size);
    bytes.insert(bytes.end(), data, data + size);
    return 0;
  }
};

TEST(CodingPasses, HeaderAndRecordsGoOutInOneWrite) {
  // A text has dozens of leaves, so a record written per byte would take
  // dozens of writes. On the library's passes an input within one chunk
  // then takes three: header and records, the chunk's codes, the last byte.
  const test::Bytes input = test::text(20000, 4);
  const test::MemoryCompression plain = test::compressInMemory(input);
  WriteCountingSink sink;
  const test::GuardedCompression library = test::compressGuarded(input, true, sink);
  EXPECT_EQ(library.exitStatus, 0);
  EXPECT_EQ(sink.bytes, plain.archive);
  ASSERT_EQ(sink.writes.size(), 3u);
  // L leaf records of 9 bits and L - 1 inner ones of 21, both sides present.
  std::array<bool, 256> present{};
  for (const std::uint8_t b : input) present[b] = true;
  const auto leaves = static_cast<std::size_t>(std::count(present.begin(), present.end(), true));
  EXPECT_EQ(sink.writes[0], HEADER_BYTES + (leaves * 9 + (leaves - 1) * 21) / 8) << "the records came with the header";
  EXPECT_EQ(sink.writes[2], 1u);

  // On the plain path the codes go out in output blocks behind the same
  // first write.
  WriteCountingSink plainSink;
  const test::GuardedCompression plainRun = test::compressGuarded(input, false, plainSink);
  EXPECT_EQ(plainRun.exitStatus, 0);
  EXPECT_EQ(plainSink.bytes, plain.archive);
  ASSERT_FALSE(plainSink.writes.empty());
  EXPECT_EQ(plainSink.writes[0], sink.writes[0]);
  const std::size_t codeBytes = plain.archive.size() - sink.writes[0];
  EXPECT_EQ(plainSink.writes.size(), 1 + (codeBytes + static_cast<std::size_t>(test::OUTPUT_BLOCK_SIZE) - 1) / static_cast<std::size_t>(test::OUTPUT_BLOCK_SIZE));
}

// The code bits the given bytes take under the run's codes; a value without
// a code takes none.
std::uint64_t codeBitsOf(const test::Bytes& bytes, const CodeBook& book) {
  std::uint64_t total = 0;
  for (const std::uint8_t b : bytes) {
    if (book.nodes.byteCount[b] > COUNT_BIAS) total += static_cast<std::uint64_t>(book.codes.codeLength[b] + 1);
  }
  return total;
}

int codeLengthOf(const CodeBook& book, int value) { return book.codes.codeLength[static_cast<std::size_t>(value)] + 1; }

bool occurs(const CodeBook& book, int value) { return book.nodes.byteCount[static_cast<std::size_t>(value)] > COUNT_BIAS; }

// Replaces `count` occurrences of `from` by `to`, from the end backwards.
void replaceSome(test::Bytes& bytes, std::uint8_t from, std::uint8_t to, int count) {
  for (std::size_t i = bytes.size(); i-- > 0 && count > 0;) {
    if (bytes[i] == from) {
      bytes[i] = to;
      --count;
    }
  }
}

struct Change {
  std::string name;
  bool keepsTheBitTotal;
  // The file as the second reading finds it, made from what was counted and
  // the codes the counts gave.
  std::function<test::Bytes(const test::Bytes& counted, const CodeBook& book)> make;
};

TEST(CodingPasses, FileChangedBetweenThePassesIsRefused) {
  const std::vector<Change> changes = {
      {"codes of other lengths", false, [](const test::Bytes& counted, const CodeBook&) {
         test::Bytes changed = counted;
         for (std::size_t i = 0; i < changed.size(); i += 97) changed[i] = 'e';
         return changed;
       }},
      {"one value for another of the same code length", true, [](const test::Bytes& counted, const CodeBook& book) {
         test::Bytes changed = counted;
         for (int a = 0; a < BYTE_VALUES; ++a) {
           for (int b = 0; b < BYTE_VALUES; ++b) {
             if (a != b && occurs(book, a) && occurs(book, b) && codeLengthOf(book, a) == codeLengthOf(book, b)) {
               replaceSome(changed, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 1);
               return changed;
             }
           }
         }
         return changed;
       }},
      {"a value without a code, its bits made up elsewhere", true,
       [](const test::Bytes& counted, const CodeBook& book) {
         // The uncounted value takes no bits in place of the first byte's
         // code; as many values one bit longer than the ones they replace
         // (taken from the end) make up for them.
         test::Bytes changed = counted;
         int absent = 0;
         while (occurs(book, absent)) ++absent;
         for (int shorter = 0; shorter < BYTE_VALUES; ++shorter) {
           for (int longer = 0; longer < BYTE_VALUES; ++longer) {
             if (!occurs(book, shorter) || !occurs(book, longer)) continue;
             if (codeLengthOf(book, longer) != codeLengthOf(book, shorter) + 1) continue;
             changed[0] = static_cast<std::uint8_t>(absent);
             replaceSome(changed, static_cast<std::uint8_t>(shorter), static_cast<std::uint8_t>(longer),
                         codeLengthOf(book, counted[0]));
             return changed;
           }
         }
         return changed;
       }},
  };
  const test::Bytes counted = test::text(700 * 1024, 21);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    test::TempDir dir;
    test::writeFile(dir.file("input"), counted);
    File file = test::openForReading(dir.file("input"));
    const FileSource source(file);

    CodeBook book;
    ASSERT_TRUE(countInput(book.nodes, source, static_cast<std::int64_t>(counted.size()), PassControl{}).ok());
    collectActive(book.nodes);
    std::int16_t root = 0;
    ASSERT_EQ(prepareCodes(book, root), Fault::NONE);
    const test::Bytes changed = change.make(counted, book);
    ASSERT_NE(changed, counted);
    ASSERT_EQ(changed.size(), counted.size());
    EXPECT_EQ(codeBitsOf(changed, book) == codeBitsOf(counted, book), change.keepsTheBitTotal);
    test::writeFile(dir.file("input"), changed);

    BitStep bits;
    MemorySink archive;
    std::int64_t written = 0;
    EXPECT_EQ(test::stopMessageOf([&] {
                return codeInput(source, static_cast<std::int64_t>(counted.size()), book.nodes, book.codes, bits,
                                     archive, 0, PassControl{}, written);
              }),
              "The file changed while it was being compressed")
        << "a changed file must stop the run";
  }
}

}  // namespace
}  // namespace zep
