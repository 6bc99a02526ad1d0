// SPDX-License-Identifier: MIT
// The tests' own archive writer: the steps of docs/format.md's "How zep-up
// builds the tree" in plain containers, then one bit at a time.
#include "tests/support/reference_encoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>

namespace zep::test {
namespace {

constexpr int VALUES = 256;
constexpr int LONGEST_CODE = 41;
constexpr std::int64_t LARGEST_WEIGHT = 2147483647;

// A node of the finished tree: a leaf for a byte value or an inner node, and
// the slot that orders its record.
struct Node {
  bool leaf = false;
  int value = -1;
  int one = -1;   // node taken on a 1 bit
  int zero = -1;  // node taken on a 0 bit
  int slot = -1;
};

// An entry of the list being joined: one byte value not yet joined, or a
// subtree.
struct Entry {
  std::int64_t weight = 0;
  int value = -1;    // a single value: which
  int subtree = -1;  // a subtree: its root node
  bool single() const { return subtree < 0; }
};

// Halving gaps from (entries − 1) / 2, each pass comparing entry i with
// entry i + gap and, after an exchange, walking the lighter one back by the
// gap; a first gap of 0 makes one pass that changes nothing.
void shellSort(std::vector<Entry>& entries) {
  const int last = static_cast<int>(entries.size()) - 1;
  auto weight = [&](int i) { return entries[static_cast<std::size_t>(i)].weight; };
  auto exchange = [&](int i, int j) { std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(j)]); };
  int gap = last / 2;
  do {
    for (int i = 0; i + gap <= last; ++i) {
      if (!(weight(i) < weight(i + gap))) continue;
      exchange(i, i + gap);
      for (int k = i; k - gap >= 0 && weight(k - gap) < weight(k); k -= gap) exchange(k - gap, k);
    }
    gap /= 2;
  } while (gap > 0);
}

class Writer {
 public:
  void bit(int b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b != 0) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80 >> (bits_ % 8)));
    ++bits_;
  }
  // Number fields go lowest bit first.
  void field(int value, int width) {
    for (int j = 0; j < width; ++j) bit((value >> j) & 1);
  }
  // Zero bits up to the next byte, or one whole zero byte on a boundary.
  Bytes finish() {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
  std::int64_t bits_ = 0;
};

}  // namespace

ReferenceEncoding encodeReference(const Bytes& input) {
  ReferenceEncoding result;
  if (input.empty()) {
    result.refusal = ReferenceRefusal::EMPTY_INPUT;
    return result;
  }
  std::array<std::int64_t, VALUES> count{};
  for (const std::uint8_t byte : input) ++count[byte];

  std::vector<Node> nodes;
  std::array<int, VALUES> leafOf{};
  leafOf.fill(-1);
  std::vector<Entry> entries;
  for (int v = 0; v < VALUES; ++v) {
    if (count[static_cast<std::size_t>(v)] == 0) continue;
    leafOf[static_cast<std::size_t>(v)] = static_cast<int>(nodes.size());
    nodes.push_back(Node{true, v, -1, -1, 2 * v + 1});
    entries.push_back(Entry{count[static_cast<std::size_t>(v)] + VALUES, v, -1});
  }
  auto leaf = [&](const Entry& e) { return leafOf[static_cast<std::size_t>(e.value)]; };
  auto inner = [&](int one, int zero, int slot) {
    nodes.push_back(Node{false, -1, one, zero, slot});
    return static_cast<int>(nodes.size()) - 1;
  };

  shellSort(entries);
  // A list of two is left as it was by the shell sort; the joining's order
  // settles it as for every later list.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
  // The count-node slots freed by joins of two single values.
  std::array<bool, 2 * VALUES> freed{};
  auto takeHighestFreed = [&] {
    for (int slot = 2 * VALUES - 1; slot >= 0; --slot) {
      if (freed[static_cast<std::size_t>(slot)]) {
        freed[static_cast<std::size_t>(slot)] = false;
        return slot;
      }
    }
    // Only a join of two single values makes a subtree, and it frees a
    // slot; so there are as many freed slots as subtrees, two at least.
    throw std::logic_error("reference encoder: no freed slot for a join");
  };
  int root = -1;
  if (entries.size() == 1) root = inner(leaf(entries[0]), -1, 2 * entries[0].value);
  while (entries.size() > 1) {
    const Entry a = entries.back();  // the lightest, the later of equals
    entries.pop_back();
    const Entry b = entries.back();
    entries.pop_back();
    Entry joined;
    joined.weight = a.weight + b.weight - VALUES;
    if (joined.weight > LARGEST_WEIGHT) {
      result.refusal = ReferenceRefusal::TOO_LONG;
      return result;
    }
    if (a.single() && b.single()) {
      joined.subtree = inner(leaf(b), leaf(a), 2 * b.value);
      freed[static_cast<std::size_t>(2 * a.value)] = true;
    } else if (a.single()) {
      joined.subtree = inner(leaf(a), b.subtree, 2 * a.value);
    } else if (b.single()) {
      joined.subtree = inner(leaf(b), a.subtree, 2 * b.value);
    } else {
      joined.subtree = inner(a.subtree, b.subtree, takeHighestFreed());
    }
    // Behind every entry at least as heavy.
    const auto place = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.weight < joined.weight; });
    entries.insert(place, joined);
    root = joined.subtree;
  }

  // Codes, by a walk from the root: each path's branches as the bits of a
  // number, the first branch highest. A path longer than 64 branches keeps
  // only its last 64, but such a tree is refused below before any code is
  // written.
  std::array<std::uint64_t, VALUES> codeBits{};
  std::array<int, VALUES> codeLength{};
  std::function<void(int, std::uint64_t, int)> walk = [&](int node, std::uint64_t path, int depth) {
    const Node& n = nodes[static_cast<std::size_t>(node)];
    if (n.leaf) {
      codeBits[static_cast<std::size_t>(n.value)] = path;
      codeLength[static_cast<std::size_t>(n.value)] = depth;
      result.longestCode = std::max(result.longestCode, depth);
      return;
    }
    for (const auto& [child, b] : {std::pair{n.one, 1}, std::pair{n.zero, 0}}) {
      if (child >= 0) walk(child, path << 1 | static_cast<std::uint64_t>(b), depth + 1);
    }
  };
  walk(root, 0, 0);
  if (result.longestCode > LONGEST_CODE) {
    result.refusal = ReferenceRefusal::TOO_DEEP;
    return result;
  }

  // Record indexes in the order of the nodes' slots.
  std::vector<int> bySlot(nodes.size());
  for (std::size_t i = 0; i < bySlot.size(); ++i) bySlot[i] = static_cast<int>(i);
  std::sort(bySlot.begin(), bySlot.end(),
            [&](int x, int y) { return nodes[static_cast<std::size_t>(x)].slot < nodes[static_cast<std::size_t>(y)].slot; });
  std::vector<int> indexOf(nodes.size());
  for (std::size_t k = 0; k < bySlot.size(); ++k) indexOf[static_cast<std::size_t>(bySlot[k])] = static_cast<int>(k);

  Bytes header;
  const auto size = static_cast<std::uint32_t>(input.size());
  const int lastNode = static_cast<int>(nodes.size()) - 1;
  const int rootIndex = indexOf[static_cast<std::size_t>(root)];
  for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<std::uint8_t>(size >> shift));
  for (const int field : {lastNode, rootIndex}) {
    header.push_back(static_cast<std::uint8_t>(field & 0xFF));
    header.push_back(static_cast<std::uint8_t>(field >> 8));
  }

  Writer stream;
  for (const int node : bySlot) {
    const Node& n = nodes[static_cast<std::size_t>(node)];
    if (n.leaf) {
      stream.bit(1);
      stream.field(n.value, 8);
      continue;
    }
    stream.bit(0);
    for (const int child : {n.one, n.zero}) {
      stream.bit(child >= 0 ? 1 : 0);
      if (child >= 0) stream.field(indexOf[static_cast<std::size_t>(child)], 9);
    }
  }
  for (const std::uint8_t byte : input) {
    for (int j = codeLength[byte] - 1; j >= 0; --j) stream.bit(static_cast<int>(codeBits[byte] >> j & 1));
  }
  const Bytes bits = stream.finish();
  result.archive = header;
  result.archive.insert(result.archive.end(), bits.begin(), bits.end());
  return result;
}

}  // namespace zep::test
