// SPDX-License-Identifier: MIT
// Writes the inputs of the known archives into a folder, one file each,
// named as the archives beside this file are (NAME.zep holds NAME). They are
// made here rather than kept, from a generator whose arithmetic is the same
// on every machine, so that only the archives, which are the promise, are
// stored; a changed input shows as a changed archive.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: 64-bit unsigned arithmetic alone, so the same on every machine.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

Bytes everyValue() {
  Bytes bytes;
  for (int round = 0; round < 4; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// Words of English text in lines: a tree of a few dozen leaves, and more than
// one output buffer of the restore.
Bytes text() {
  static const char* const WORDS[] = {"the", "archive", "of", "a", "file", "is", "bits", "and", "codes",
                                      "tree", "restored", "byte", "by", "every", "machine", "same", "order",
                                      "Huffman", "zep", "screen", "colour", "eighty", "columns", "rows"};
  constexpr std::uint32_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
  Numbers numbers(1);
  Bytes bytes;
  int column = 0;
  while (bytes.size() < 300 * 1024) {
    const std::string word = WORDS[numbers.below(WORD_COUNT)];
    bytes.insert(bytes.end(), word.begin(), word.end());
    column += static_cast<int>(word.size()) + 1;
    const bool endOfLine = column > 64;
    bytes.push_back(endOfLine ? '\n' : ' ');
    if (endOfLine) column = 0;
  }
  return bytes;
}

// Counts that grow as the Fibonacci numbers do make the deepest tree for
// their total: value k gets a code of about k bits.
Bytes deepTree() {
  Bytes bytes;
  std::uint32_t a = 1;
  std::uint32_t b = 1;
  for (int value = 0; value < 26; ++value) {
    bytes.insert(bytes.end(), a, static_cast<std::uint8_t>(3 * value + 1));
    const std::uint32_t sum = a + b;
    a = b;
    b = sum;
  }
  Numbers numbers(2);
  for (std::size_t i = bytes.size() - 1; i > 0; --i) {
    std::swap(bytes[i], bytes[numbers.below(static_cast<std::uint32_t>(i + 1))]);
  }
  return bytes;
}

// Megabytes of one common value among geometrically rarer ones: many chunks
// of the coding pass and of the chunked restore, codes of 1 to 20-odd bits.
Bytes skewed() {
  Numbers numbers(3);
  Bytes bytes(5 * 1024 * 1024);
  for (std::uint8_t& byte : bytes) {
    const std::uint64_t draw = numbers.next();
    int value = 0;
    // Each further value half as likely as the one before; value 0 at 5/8.
    if ((draw & 7) >= 5) {
      std::uint64_t rest = draw >> 3;
      value = 1;
      while ((rest & 1) != 0 && value < 255) {
        ++value;
        rest >>= 1;
      }
    }
    byte = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

Bytes uniform() {
  Numbers numbers(4);
  Bytes bytes(64 * 1024);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(numbers.next() >> 56);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"one-byte", Bytes{'A'}},
      {"two-values", Bytes{'A', 'B'}},
      {"every-value", everyValue()},
      {"text", text()},
      {"deep-tree", deepTree()},
      {"skewed", skewed()},
      {"uniform", uniform()},
  };
  for (const auto& [name, bytes] : inputs) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
    std::printf("%s\n", name);
  }
  return 0;
}
