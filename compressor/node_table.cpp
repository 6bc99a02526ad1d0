// Setting up the node table, counting the input, listing the values that occur.
#include "compressor/node_table.h"

namespace zep {

void initNodeTable(NodeTable& nodes) {
  for (int v = 0; v < BYTE_VALUES; ++v) {
    const int count = 2 * v;
    const int value = count + 1;
    nodes.weight[count] = COUNT_BIAS;
    nodes.oneChild[count] = static_cast<std::int16_t>(value);
    nodes.zeroChild[count] = NO_NODE;
    nodes.weight[value] = v;
    nodes.oneChild[value] = NO_NODE;
    nodes.zeroChild[value] = NO_NODE;
  }
}

void countBytes(NodeTable& nodes, InputBlockReader& reader, std::int64_t length, Console& console) {
  // Four tables side by side, so that runs of one byte value do not wait on
  // the same counter; they are added into the count nodes at the end.
  std::array<std::array<std::uint32_t, BYTE_VALUES>, 4> counts{};
  std::int64_t remaining = length;
  while (remaining > 0) {
    // Every byte of a block is taken before the next one loads, so the
    // block's real bytes are counted in one sweep after its "." is written.
    reader.nextInputByte();
    console.writeText(".", false);
    if (console.frameDue()) console.present();
    const std::int64_t inBlock = remaining < INPUT_BLOCK_SIZE ? remaining : INPUT_BLOCK_SIZE;
    const std::uint8_t* bytes = reader.inputBlock.data();
    std::int64_t i = 0;
    for (; i + 4 <= inBlock; i += 4) {
      ++counts[0][bytes[i]];
      ++counts[1][bytes[i + 1]];
      ++counts[2][bytes[i + 2]];
      ++counts[3][bytes[i + 3]];
    }
    for (; i < inBlock; ++i) ++counts[0][bytes[i]];
    // The reader stands on the block's last byte taken, as if taken one by one.
    reader.inputPos = static_cast<std::int16_t>(inBlock - 1);
    remaining -= inBlock;
  }
  for (int v = 0; v < BYTE_VALUES; ++v) {
    const std::int64_t occurrences =
        std::int64_t{counts[0][v]} + counts[1][v] + counts[2][v] + counts[3][v];
    nodes.weight[2 * v] = static_cast<std::int32_t>(nodes.weight[2 * v] + occurrences);
    nodes.byteCount[v] = nodes.weight[2 * v];
  }
}

void collectActive(NodeTable& nodes) {
  int entries = 0;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (nodes.weight[2 * v] > COUNT_BIAS) nodes.activeList[entries++] = static_cast<std::int16_t>(2 * v);
  }
  nodes.activeLast = static_cast<std::int16_t>(entries - 1);
}

}  // namespace zep
