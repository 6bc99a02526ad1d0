// SPDX-License-Identifier: MIT
// Scratch directories and file helpers for the tests.
#include "tests/support/test_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "tests/support/scratch_directory.h"

namespace zep::test {

TempDir::TempDir() : path_(newScratchDirectory()) {}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing, which inside a destructor would
  // end the whole test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // The directory iterator gives names in no particular order, so sorting lets a test compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

File openForReading(const std::string& path) {
  File file;
  const Result opened = File::open(path, O_RDONLY, file);
  if (!opened) throw std::runtime_error(path + ": cannot be opened, errno " + std::to_string(opened.error));
  return file;
}

// With the error_code overload, a path that cannot be looked at counts as absent instead of
// throwing.
bool fileExists(const std::string& path) {
  std::error_code unseen;
  return std::filesystem::exists(path, unseen);
}

std::uint64_t fileChecksum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Eight bytes a step: big files are read at memory speed.
  std::uint64_t digest = 14695981039346656037ULL;
  // 131072 words, so each read asks for up to 1 MiB.
  std::vector<std::uint64_t> buffer(1 << 17);
  std::uint64_t length = 0;
  while (in) {
    // Zeroes pad the last, partly filled word; without this it would mix in bytes of the block
    // before.
    std::fill(buffer.begin(), buffer.end(), 0);
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() * 8));
    const auto got = static_cast<std::size_t>(in.gcount());
    length += got;
    // Rounds up to whole words: 13 bytes read give (13 + 7) / 8 = 2 steps, the second over 5 bytes
    // and 3 zeroes. Words are taken in the machine's byte order, so digests compare only between
    // machines that share it.
    for (std::size_t i = 0; i < (got + 7) / 8; ++i) digest = (digest ^ buffer[i]) * 1099511628211ULL;
  }
  // The length too, so that trailing zero bytes count.
  return (digest ^ length) * 1099511628211ULL;
}

}  // namespace zep::test
