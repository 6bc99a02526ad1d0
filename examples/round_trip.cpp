// SPDX-License-Identifier: MIT
// Compresses a buffer with libzep through its C++ wrapper, prints what the
// archive's header and tree say, restores it and checks that the bytes came
// back. C++17: the wrapper asks for no newer standard.
#include <zep/zep.hpp>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

int main() {
  constexpr std::string_view text = "a static Huffman code gives frequent bytes short codes, rare bytes long ones";

  std::vector<std::uint8_t> archive;
  if (const zep::Status packed = zep::compressBuffer(text, archive); !packed) {
    std::fprintf(stderr, "compress: %s\n", packed.message());
    return 1;
  }

  zep::Info info;
  if (const zep::Status read = zep::readArchiveInfo(archive, info); !read) {
    std::fprintf(stderr, "header: %s\n", read.message());
    return 1;
  }
  std::printf("libzep %.*s\n", static_cast<int>(zep::version().size()), zep::version().data());
  std::printf("originalSize %lld, lastNode %d, rootNode %d, %d byte values, codes of up to %d bits\n",
              static_cast<long long>(info.original_size), info.last_node, info.root_node, info.leaf_count,
              info.tree_depth);
  std::printf("%zu bytes in %zu bytes of archive\n", text.size(), archive.size());

  std::vector<std::uint8_t> restored;
  if (const zep::Status unpacked = zep::restoreBuffer(archive, restored); !unpacked) {
    std::fprintf(stderr, "restore: %s\n", unpacked.message());
    return 1;
  }
  if (std::string_view(reinterpret_cast<const char*>(restored.data()), restored.size()) != text) {
    std::fprintf(stderr, "the restored bytes differ\n");
    return 1;
  }
  std::printf("restored\n");
  return 0;
}
