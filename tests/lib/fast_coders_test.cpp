// The word-packed encoder and the table-driven decoder against plain per-bit
// forms written here, over random trees: shallow ones, random shapes, and
// chains whose codes run to 41 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encode/fast_encoder.h"
#include "decode/decode_table.h"

namespace zep {
namespace {

// A code tree held as parallel arrays indexed by node number. A leaf holds its byte value in
// nodeValue, a joined node holds INNER_NODE, and an absent child is NO_NODE. The encoder side uses
// codes, the decoder side uses view(), so both work from the same tree.
struct Tree {
  std::vector<std::int16_t> nodeValue, oneChild, zeroChild;
  std::int16_t root = 0;
  // code of each byte value, first bit first
  std::array<std::vector<int>, 256> codes;
  std::vector<std::uint8_t> symbols;

  // The view points into the vectors, so the tree must outlive it, and a later add() may move the
  // arrays and leave it dangling.
  DecodeTreeView view() const { return {nodeValue.data(), oneChild.data(), zeroChild.data(), root}; }

  // Returns the new node's index, which is what a parent stores as its child; children are
  // therefore added before the node that joins them.
  std::int16_t add(std::int16_t value, std::int16_t one, std::int16_t zero) {
    nodeValue.push_back(value);
    oneChild.push_back(one);
    zeroChild.push_back(zero);
    return static_cast<std::int16_t>(nodeValue.size() - 1);
  }

  // Walks depth first with one shared path, pushing a bit before each descent and popping it
  // after, so path is unchanged when a call returns. A leaf copies the path as its code.
  void assign(std::int16_t node, std::vector<int>& path) {
    if (nodeValue[node] <= 255 && !path.empty()) {
      codes[nodeValue[node]] = path;
      return;
    }
    for (int bit = 1; bit >= 0; --bit) {
      const std::int16_t child = bit ? oneChild[node] : zeroChild[node];
      if (child == NO_NODE) continue;
      path.push_back(bit);
      assign(child, path);
      path.pop_back();
    }
  }
};

// RANDOM joins random pairs; CHAIN gives codes as long as there are leaves
// less one; BALANCED joins in rounds, so 256 leaves give every code 8 bits.
enum class Shape { RANDOM, CHAIN, BALANCED };

Tree makeTree(std::mt19937& random, int leaves, Shape shape) {
  Tree tree;
  std::vector<int> values(256);
  // Shuffling all 256 values and taking the first ones gives distinct leaves, so no byte value
  // gets two codes.
  for (int v = 0; v < 256; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), random);
  std::vector<std::int16_t> pending;
  for (int k = 0; k < leaves; ++k) {
    tree.symbols.push_back(static_cast<std::uint8_t>(values[k]));
    pending.push_back(tree.add(static_cast<std::int16_t>(values[k]), NO_NODE, NO_NODE));
  }
  // A lone leaf is hung under a root as its 1 child, which gives it the one-bit code 1. As the
  // root itself it would have an empty path and no code.
  if (leaves == 1) {
    tree.root = tree.add(INNER_NODE, pending[0], NO_NODE);
  } else {
    while (pending.size() > 1) {
      std::size_t a, b;
      if (shape == Shape::CHAIN) {
        // Joining the two last entries keeps the growing subtree at the end. Leaves x, y, z get
        // the codes 0, 10 and 11.
        a = pending.size() - 1;
        b = pending.size() - 2;
      } else if (shape == Shape::BALANCED) {
        a = 0;
        b = 1;
      } else {
        a = random() % pending.size();
        do b = random() % pending.size(); while (b == a);
      }
      const std::int16_t joined = tree.add(INNER_NODE, pending[a], pending[b]);
      // The larger index goes first; erasing the smaller one first would shift the other entry
      // down by one.
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)));
      pending.push_back(joined);
    }
    tree.root = pending[0];
  }
  std::vector<int> path;
  tree.assign(tree.root, path);
  return tree;
}

// The plain form: one bit at a time, oldest bit first into each byte.
std::vector<std::uint8_t> encodePerBit(const Tree& tree, const std::vector<std::uint8_t>& input, int leadBits,
                                      std::uint64_t& totalBits) {
  std::vector<std::uint8_t> out;
  int accumulator = 0, count = 0;
  totalBits = 0;
  auto step = [&](int bit) {
    accumulator = accumulator * 2 + bit;
    ++totalBits;
    if (++count == 8) {
      out.push_back(static_cast<std::uint8_t>(accumulator));
      accumulator = count = 0;
    }
  };
  for (int k = 0; k < leadBits; ++k) step(k & 1);
  for (std::uint8_t b : input) {
    for (int bit : tree.codes[b]) step(bit);
  }
  // Padding bypasses step, so totalBits leaves it out. With count at 0 this still adds a whole
  // zero byte, matching the test, which always writes one last byte from the container.
  while (count != 8) {
    accumulator *= 2;
    ++count;
  }
  out.push_back(static_cast<std::uint8_t>(accumulator));
  return out;
}

// About half the picks favour the first symbols and the rest are uniform. In a chain the first
// symbols have the shortest codes, so the uniform half is what brings in the long ones regularly.
std::vector<std::uint8_t> randomInput(std::mt19937& random, const Tree& tree, std::size_t size) {
  std::vector<std::uint8_t> input(size);
  std::geometric_distribution<int> skew(0.3);
  for (auto& b : input) {
    const std::size_t pick = random() % 2 ? static_cast<std::size_t>(skew(random)) % tree.symbols.size()
                                          : random() % tree.symbols.size();
    b = tree.symbols[pick];
  }
  return input;
}

struct Case {
  int leaves;
  Shape shape;
};

class FastCoders : public ::testing::TestWithParam<Case> {};

TEST_P(FastCoders, MatchThePerBitForms) {
  // The seed depends only on the case, so a failing round comes up again on the next run.
  std::mt19937 random(static_cast<unsigned>(GetParam().leaves * 7 + static_cast<int>(GetParam().shape)));
  for (int round = 0; round < 20; ++round) {
    const Tree tree = makeTree(random, GetParam().leaves, GetParam().shape);
    PackedCodeTable codes{};
    int maxLength = 0;
    for (int v = 0; v < 256; ++v) {
      const auto& code = tree.codes[v];
      if (code.empty()) continue;
      if (code.size() > static_cast<std::size_t>(MAX_CODE_BITS)) GTEST_SKIP() << "tree deeper than the tables";
      std::uint64_t bits = 0;
      // The first bit ends up most significant: 1, 0, 1 becomes 5. Leading zeros vanish from the
      // number, so the length is passed along with it.
      for (int bit : code) bits = bits * 2 + static_cast<std::uint64_t>(bit);
      codes[v] = packCode(bits, static_cast<int>(code.size()));
      maxLength = std::max(maxLength, static_cast<int>(code.size()));
    }
    const std::vector<std::uint8_t> input = randomInput(random, tree, 1 + random() % 5000);
    const int leadBits = static_cast<int>(random() % 8);
    std::uint64_t totalBits = 0;
    const std::vector<std::uint8_t> expected = encodePerBit(tree, input, leadBits, totalBits);

    // Encode in random pieces, as the pass does block by block.
    std::vector<std::uint8_t> encoded(input.size() * MAX_CODE_BITS / 8 + 64);
    BitContainer container;
    std::size_t written = 0;
    for (int k = 0; k < leadBits; ++k) {
      // Bits fill the container from the top: bit k lands at position 63 - k.
      container.bits |= std::uint64_t(k & 1) << (63 - container.count);
      ++container.count;
    }
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t piece = std::min<std::size_t>(input.size() - at, 1 + random() % 1500);
      // The container carries the bits of an unfinished byte from one piece to the next, so piece
      // boundaries must not show in the output.
      written += encodeBytes(input.data() + at, piece, codes, maxLength, container, encoded.data() + written);
      at += piece;
    }
    ASSERT_LT(container.count, 8u);
    encoded[written++] = static_cast<std::uint8_t>(container.bits >> 56);
    encoded.resize(written);
    ASSERT_EQ(encoded, expected) << "round " << round << " max code length " << maxLength;

    // Decode from the first code bit, with zero filler after the stream.
    const DecodeTreeView view = tree.view();
    const auto table = buildDecodeTable(view);
    std::vector<std::uint8_t> stream = expected;
    // Resized before the cursor takes its pointer, since growing the vector may move its bytes.
    stream.resize(stream.size() + input.size() * MAX_CODE_BITS / 8 + 16, 0);
    BitCursor cursor{stream.data()};
    // Skip the lead bits as the tree reader leaves them taken.
    cursor.bits = 0;
    cursor.count = 0;
    std::vector<std::uint8_t> decoded(input.size());
    if (leadBits > 0) {
      // With 3 lead bits the shift is 59: the three taken bits fall off the top and the other five
      // stay there, so count is 5 and reading goes on at byte 1.
      cursor.bits = std::uint64_t(stream[0]) << (56 + leadBits);
      cursor.count = static_cast<unsigned>(8 - leadBits);
      cursor.next = stream.data() + 1;
    }
    std::size_t done = 0;
    while (done < input.size()) {
      const std::size_t piece = std::min<std::size_t>(input.size() - done, 1 + random() % 1500);
      ASSERT_EQ(decodeRun(*table, view, cursor, decoded.data() + done, piece), DecodeStop::DONE);
      done += piece;
    }
    ASSERT_EQ(decoded, input);
    // Bytes loaded times 8, less the bits still waiting: 3 bytes loaded with 5 waiting is 19
    // taken. Lead bits count on both sides.
    const std::uint64_t consumed = static_cast<std::uint64_t>(cursor.next - stream.data()) * 8 - cursor.count;
    EXPECT_EQ(consumed, totalBits) << "bits taken must be counted exactly";
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, FastCoders,
                         ::testing::Values(Case{1, Shape::RANDOM}, Case{2, Shape::RANDOM}, Case{5, Shape::RANDOM},
                                           Case{40, Shape::RANDOM}, Case{256, Shape::RANDOM},
                                           Case{30, Shape::CHAIN}, Case{42, Shape::CHAIN},
                                           Case{256, Shape::BALANCED}, Case{200, Shape::BALANCED}));

TEST(FastDecoder, AbsentChildStops) {
  // Root with only a 1 child: a 0 bit takes the absent side.
  Tree tree;
  const std::int16_t leaf = tree.add(65, NO_NODE, NO_NODE);
  tree.root = tree.add(INNER_NODE, leaf, NO_NODE);
  const auto table = buildDecodeTable(tree.view());
  // 0xE0 starts with 1, 1, 1, 0: three leaves of 65, then the absent side, so the run stops before
  // the fourth byte asked for.
  std::vector<std::uint8_t> stream = {0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  BitCursor cursor{stream.data()};
  std::vector<std::uint8_t> out(4);
  EXPECT_EQ(decodeRun(*table, tree.view(), cursor, out.data(), 4), DecodeStop::ABSENT_CHILD);
  EXPECT_EQ(out[0], 65);
  EXPECT_EQ(out[2], 65);
}

}  // namespace
}  // namespace zep
