// SPDX-License-Identifier: MIT
// Writes the files the browser test drops onto the page: the inputs of many
// shapes (each to be compressed by the page and by zep, and restored), the
// archives the test oracle builds with other record numberings, and the
// damaged archives with zep-down's line for each. A manifest.json lists them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"

namespace {

using zep::test::Bytes;

struct Named {
  std::string file;
  Bytes bytes;
};

// The names and texts written here are ASCII without quotes or backslashes,
// but a message may one day hold one.
std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

Bytes withPrefix(const std::string& prefix, const Bytes& rest) {
  Bytes bytes(prefix.begin(), prefix.end());
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

std::vector<Named> inputs() {
  using namespace zep::test;
  return {
      {"one-byte.bin", Bytes{0}},
      {"readme.txt", text(20000, 3)},
      {"same.value.dat", Bytes(30000, 0xE5)},
      {"every-value.bin", everyValue(5, 7)},
      {"letters", lettersAndAnyByte(50000, 5)},
      {"uniform.bin", uniform(70001, 11)},
      {"skewed.bin", skewed(12345, 5, 1.0 / 9)},
      {"deep-tree.bin", fibonacciBytes(28)},
      // What the page's guess of a restored file's kind is made from.
      {"picture.png", withPrefix("\x89PNG\r\n\x1a\n", uniform(3000, 1))},
      {"photo.jpeg", withPrefix("\xff\xd8\xff\xe0", uniform(3000, 2))},
      {"anim.gif", withPrefix("GIF89a", uniform(3000, 3))},
      {"paper.pdf", withPrefix("%PDF-1.4\n", uniform(3000, 4))},
      {"bundle.zip", withPrefix("PK\x03\x04", uniform(3000, 5))},
      {"tool.exe", withPrefix("MZ", uniform(3000, 6))},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  std::string manifest = "{\n  \"inputs\": [\n";
  const std::vector<Named> files = inputs();
  for (std::size_t i = 0; i < files.size(); ++i) {
    zep::test::writeFile(directory + "/" + files[i].file, files[i].bytes);
    manifest += "    " + jsonString(files[i].file) + (i + 1 < files.size() ? ",\n" : "\n");
  }
  // Archives zep-up would number otherwise: a reader takes any tree the
  // checks accept.
  manifest += "  ],\n  \"otherNumberings\": [\n";
  const std::vector<Named> numbered = {
      {"ROOTFIRST.ZEP", zep::test::buildArchive(files[1].bytes, zep::test::Numbering::RootFirst)},
      {"ROOTLAST.ZEP", zep::test::buildArchive(files[5].bytes, zep::test::Numbering::RootLast)},
  };
  for (std::size_t i = 0; i < numbered.size(); ++i) {
    zep::test::writeFile(directory + "/" + numbered[i].file, numbered[i].bytes);
    const std::string original = i == 0 ? files[1].file : files[5].file;
    manifest += "    {\"archive\": " + jsonString(numbered[i].file) + ", \"original\": " + jsonString(original) + "}" +
                (i + 1 < numbered.size() ? ",\n" : "\n");
  }
  manifest += "  ],\n  \"damaged\": [\n";
  const auto& damaged = zep::test::damagedArchives();
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const std::string file = "damaged-" + std::to_string(i + 1) + ".zep";
    zep::test::writeFile(directory + "/" + file, damaged[i].bytes);
    manifest += "    {\"file\": " + jsonString(file) + ", \"damage\": " + jsonString(damaged[i].name) +
                ", \"message\": " + jsonString(damaged[i].message) + "}" + (i + 1 < damaged.size() ? ",\n" : "\n");
  }
  manifest += "  ]\n}\n";
  std::ofstream(directory + "/manifest.json") << manifest;
  return 0;
}
