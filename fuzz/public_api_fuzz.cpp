// SPDX-License-Identifier: MIT
// The library's public calls (zep.h, through its C++ wrapper zep.hpp) on any bytes, as a file to compress or
// as archives one after the other. A file comes back from its archive, alone
// and twice joined, and its archive's listing says what the file holds. Any
// bytes: a restore that succeeds has read a header and tree the listing
// accepts, restores what the listing announces, and restores the same as the
// first archive of a series does; a series accounts for every byte, its
// archives' and the trailing ones.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "zep/zep.hpp"

namespace {

using zep::fuzz::require;

void compressAndRestore(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> archive;
  const zep::Status compressed = zep::compressBuffer(file, archive);
  if (file.empty()) return require(compressed.code == ZEP_FAULT_INPUT_EMPTY);
  require(compressed.ok());
  std::vector<std::uint8_t> restored;
  require(zep::restoreBuffer(archive, restored).ok());
  require(std::equal(restored.begin(), restored.end(), file.begin(), file.end()));

  zep::Info info;
  require(zep::readArchiveInfo(archive, info).ok());
  require(info.original_size == static_cast<std::int64_t>(file.size()));
  require(info.leaf_count == static_cast<int>(std::set<std::uint8_t>(file.begin(), file.end()).size()));
  require(info.tree_depth >= 1 && info.tree_depth <= 41);

  std::vector<std::uint8_t> twice = archive;
  twice.insert(twice.end(), archive.begin(), archive.end());
  zep::Series series;
  std::vector<std::uint8_t> both;
  require(zep::restoreArchives(twice, both, nullptr, &series).ok());
  require(series.archives == 2 && series.trailing_bytes == 0);
  require(series.archive_bytes == static_cast<std::int64_t>(twice.size()));
  require(both.size() == 2 * file.size() && std::equal(file.begin(), file.end(), both.begin()) &&
          std::equal(file.begin(), file.end(), both.begin() + static_cast<std::ptrdiff_t>(file.size())));
}

void readAsArchives(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> restored;
  const zep::Status one = zep::restoreBuffer(bytes, restored);
  require(one.code != ZEP_FAULT_IO && one.code != ZEP_FAULT_CANCELLED);
  zep::Info info;
  const zep::Status listed = zep::readArchiveInfo(bytes, info);
  if (one.ok()) {
    require(listed.ok() && info.original_size == static_cast<std::int64_t>(restored.size()));
    require(info.leaf_count >= 1 && info.tree_depth >= 1);
  }
  zep::Series series;
  std::vector<std::uint8_t> all;
  const zep::Status many = zep::restoreArchives(bytes, all, nullptr, &series);
  if (!one.ok()) {
    // The first archive's faults are the series' own.
    require(many.code == one.code);
    return;
  }
  // A series that fails later (a joined archive whose codes are damaged)
  // may hand back nothing.
  if (many.ok()) {
    require(all.size() >= restored.size() && std::equal(restored.begin(), restored.end(), all.begin()));
    require(series.archives >= 1 && series.restored_bytes == static_cast<std::int64_t>(all.size()));
    // Every byte is an archive's or trailing, once.
    require(series.archive_bytes + series.trailing_bytes == static_cast<std::int64_t>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    compressAndRestore(rest);
  } else {
    readAsArchives(rest);
  }
  return 0;
}
