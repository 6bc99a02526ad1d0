// Compresses a buffer with libzep, prints what the archive's header and tree
// say, restores it and checks that the bytes came back.
#include <zep/zep.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

int main() {
  constexpr std::string_view text = "a static Huffman code gives frequent bytes short codes, rare bytes long ones";
  const std::vector<std::uint8_t> input(text.begin(), text.end());

  std::vector<std::uint8_t> archive;
  if (const zep::Result packed = zep::compressBuffer(input, archive); !packed) {
    std::fprintf(stderr, "compress: %s\n", zep::faultMessage(packed.fault).data());
    return 1;
  }

  zep::ArchiveInfo info;
  if (const zep::Result read = zep::readArchiveInfo(archive, info); !read) {
    std::fprintf(stderr, "header: %s\n", zep::faultMessage(read.fault).data());
    return 1;
  }
  std::printf("libzep %.*s\n", static_cast<int>(zep::version().size()), zep::version().data());
  std::printf("originalSize %d, lastNode %d, rootNode %d, %d byte values, codes of up to %d bits\n",
              info.originalSize, info.lastNode, info.rootNode, info.leafCount, info.treeDepth);
  std::printf("%zu bytes in %zu bytes of archive\n", input.size(), archive.size());

  std::vector<std::uint8_t> restored;
  if (const zep::Result unpacked = zep::restoreBuffer(archive, restored); !unpacked) {
    std::fprintf(stderr, "restore: %s\n", zep::faultMessage(unpacked.fault).data());
    return 1;
  }
  if (restored != input) {
    std::fprintf(stderr, "the restored bytes differ\n");
    return 1;
  }
  std::printf("restored\n");
  return 0;
}
