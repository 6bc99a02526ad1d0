// SPDX-License-Identifier: MIT
// Building test archives: bit packing, records, and a Huffman tree per input.
#include "tests/support/archive_builder.h"

#include <array>
#include <functional>
#include <queue>
#include <stdexcept>

namespace zep::test {

// Builds complete archives in memory: an 8-byte header, then tree records and code bits as one
// unbroken bit stream. Bits wait one by one in StreamBits and become bytes only in completed() or
// packedOnly(). buildArchive makes a Huffman tree for its input, numbers the nodes, turns them
// into records and passes those with the code bits to archiveOf. oneBitCodeArchive shares the
// records and header but fills the code bytes directly.
Bytes StreamBits::completed() const {
  // 9 bits take 2 bytes. 8 bits also take 2, the last all zero, and an empty stream takes one zero
  // byte.
  Bytes bytes(bits_.size() / 8 + 1, 0);
  for (std::size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i]) bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (0x80 >> (i % 8)));
  }
  return bytes;
}

Bytes StreamBits::packedOnly() const {
  Bytes bytes = completed();
  // Rounding up drops the extra zero byte that completed() adds on a byte boundary: 16 bits go
  // from 3 bytes to 2.
  bytes.resize((bits_.size() + 7) / 8);
  return bytes;
}

// A leaf takes 9 bits: a 1, then its value. An inner record is a 0, then for the 1 side and the 0
// side in that order a presence bit, followed by a 9-bit index if the child exists, so it takes 3
// to 21 bits.
void appendRecords(StreamBits& bits, const std::vector<TreeRecord>& records) {
  for (const TreeRecord& record : records) {
    bits.bit(record.leaf);
    if (record.leaf) {
      bits.field(static_cast<unsigned>(record.value), 8);
      continue;
    }
    for (int child : {record.one, record.zero}) {
      bits.bit(child != ABSENT);
      if (child != ABSENT) bits.field(static_cast<unsigned>(child), 9);
    }
  }
}

Bytes headerBytes(std::int32_t originalSize, std::int16_t lastNode, std::int16_t rootNode) {
  // Going through unsigned types lets negative fields be written as two's complement: a root of -1
  // becomes FF FF.
  const auto size = static_cast<std::uint32_t>(originalSize);
  const auto last = static_cast<std::uint16_t>(lastNode);
  const auto root = static_cast<std::uint16_t>(rootNode);
  return Bytes{static_cast<std::uint8_t>(size),       static_cast<std::uint8_t>(size >> 8),
               static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24),
               static_cast<std::uint8_t>(last),       static_cast<std::uint8_t>(last >> 8),
               static_cast<std::uint8_t>(root),       static_cast<std::uint8_t>(root >> 8)};
}

Bytes archiveOf(std::int32_t originalSize, std::int16_t lastNode, std::int16_t rootNode,
                const std::vector<TreeRecord>& records, const std::string& codeBits) {
  StreamBits bits;
  appendRecords(bits, records);
  for (char c : codeBits) bits.bit(c == '1');
  Bytes archive = headerBytes(originalSize, lastNode, rootNode);
  const Bytes stream = bits.completed();
  archive.insert(archive.end(), stream.begin(), stream.end());
  return archive;
}

namespace {

struct BuildNode {
  std::int64_t weight = 0;
  int value = -1;  // a byte value for a leaf
  int one = -1;
  int zero = -1;
};

}  // namespace

Bytes buildArchive(const Bytes& input, Numbering numbering) {
  if (input.empty()) throw std::invalid_argument("an archive holds at least one byte");
  std::array<std::int64_t, 256> counts{};
  for (std::uint8_t b : input) ++counts[b];

  std::vector<BuildNode> nodes;
  using Entry = std::pair<std::int64_t, int>;  // weight, node; lightest first, older first on ties
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (int value = 0; value < 256; ++value) {
    if (counts[static_cast<std::size_t>(value)] == 0) continue;
    // Leaves enter in byte order, so among equal counts the smaller byte value has the lower node
    // index and leaves the queue first.
    nodes.push_back(BuildNode{counts[static_cast<std::size_t>(value)], value, -1, -1});
    queue.push({nodes.back().weight, static_cast<int>(nodes.size()) - 1});
  }
  int root = 0;
  // The merge loop would make a lone leaf the root, with an empty code. The extra inner node gives
  // it the code "1".
  if (queue.size() == 1) {
    // One byte value: a root with the leaf as its only child, on the 1 side.
    nodes.push_back(BuildNode{nodes[0].weight, -1, 0, -1});
    root = 1;
  } else {
    while (queue.size() > 1) {
      const Entry a = queue.top();
      queue.pop();
      const Entry b = queue.top();
      queue.pop();
      // The lighter node goes on the 1 side. With counts a=1, b=1, c=2, a and b join first; c then
      // wins the tie with their parent, being older, and the codes are c "1", a "01", b "00".
      nodes.push_back(BuildNode{a.first + b.first, -1, a.second, b.second});
      queue.push({nodes.back().weight, static_cast<int>(nodes.size()) - 1});
    }
    root = queue.top().second;
  }

  // Compact indexes by a walk from the root, and each value's code.
  std::vector<int> index(nodes.size(), -1);
  std::vector<int> order;
  std::array<std::string, 256> codes{};
  // Held in a std::function so that it can call itself. Noting a node before its children makes
  // the root record 0; noting it after them makes the root the last record.
  std::function<void(int, const std::string&)> visit = [&](int node, const std::string& code) {
    if (numbering == Numbering::RootFirst) order.push_back(node);
    const BuildNode& n = nodes[static_cast<std::size_t>(node)];
    if (n.value >= 0) codes[static_cast<std::size_t>(n.value)] = code;
    if (n.one >= 0) visit(n.one, code + "1");
    if (n.zero >= 0) visit(n.zero, code + "0");
    if (numbering == Numbering::RootLast) order.push_back(node);
  };
  visit(root, "");
  // Inverts `order`, from record number to node. This must be finished before any record is made,
  // since with RootFirst a parent names children that come after it.
  for (std::size_t k = 0; k < order.size(); ++k) index[static_cast<std::size_t>(order[k])] = static_cast<int>(k);

  std::vector<TreeRecord> records;
  for (int node : order) {
    const BuildNode& n = nodes[static_cast<std::size_t>(node)];
    if (n.value >= 0) {
      records.push_back(leafRecord(n.value));
    } else {
      records.push_back(innerRecord(n.one >= 0 ? index[static_cast<std::size_t>(n.one)] : ABSENT,
                                    n.zero >= 0 ? index[static_cast<std::size_t>(n.zero)] : ABSENT));
    }
  }
  std::string codeBits;
  for (std::uint8_t b : input) codeBits += codes[b];
  return archiveOf(static_cast<std::int32_t>(input.size()), static_cast<std::int16_t>(records.size() - 1),
                   static_cast<std::int16_t>(index[static_cast<std::size_t>(root)]), records, codeBits);
}

// Works on whole bytes, so a large count needs no vector entry per code bit. The records take 21
// bits (12 for the root, 9 for the leaf); with a count of 3 the total is 24 bits, and the stream
// is 4 bytes, the last one zero.
Bytes oneBitCodeArchive(std::int32_t count) {
  StreamBits records;
  appendRecords(records, {innerRecord(1, ABSENT), leafRecord('r')});
  const std::size_t totalBits = records.size() + static_cast<std::size_t>(count);
  Bytes stream(totalBits / 8 + 1, 0xFF);
  const Bytes head = records.packedOnly();
  // The last record byte is left out because code bits may share it.
  for (std::size_t i = 0; i + 1 < head.size(); ++i) stream[i] = head[i];
  // The byte the records end in continues with code bits (all 1).
  const std::size_t spare = head.size() * 8 - records.size();
  // packedOnly() leaves the unused low bits at 0, so the OR sets just those: 21 record bits in 3
  // bytes leave 3 spare.
  stream[head.size() - 1] = static_cast<std::uint8_t>(head.back() | ((1U << spare) - 1));
  // Completion bits are 0.
  const std::size_t completion = stream.size() * 8 - totalBits;
  // `completion` runs from 1 to 8, and 8 clears the whole last byte. This has to follow the OR
  // above, because with a count of 0 both touch the same byte.
  stream.back() = static_cast<std::uint8_t>(stream.back() & (0xFF << completion));
  Bytes archive = headerBytes(count, 1, 0);
  archive.insert(archive.end(), stream.begin(), stream.end());
  return archive;
}

}  // namespace zep::test
