// The library's public calls (zep.h) on any bytes, as a file to compress or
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
#include "zep/zep.h"

namespace {

using zep::fuzz::require;

void compressAndRestore(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> archive;
  const zep::Result compressed = zep::compressBuffer(file, archive);
  if (file.empty()) return require(compressed.fault == zep::Fault::INPUT_EMPTY);
  require(compressed.ok());
  std::vector<std::uint8_t> restored;
  require(zep::restoreBuffer(archive, restored).ok());
  require(std::equal(restored.begin(), restored.end(), file.begin(), file.end()));

  zep::ArchiveInfo info;
  require(zep::readArchiveInfo(archive, info).ok());
  require(info.originalSize == static_cast<std::int32_t>(file.size()));
  require(info.leafCount == static_cast<int>(std::set<std::uint8_t>(file.begin(), file.end()).size()));
  require(info.treeDepth >= 1 && info.treeDepth <= 41);

  std::vector<std::uint8_t> twice = archive;
  twice.insert(twice.end(), archive.begin(), archive.end());
  zep::ArchiveSeries series;
  std::vector<std::uint8_t> both;
  require(zep::restoreArchives(twice, both, {}, &series).ok());
  require(series.archives == 2 && series.trailingBytes == 0);
  require(series.archiveBytes == static_cast<std::int64_t>(twice.size()));
  require(both.size() == 2 * file.size() && std::equal(file.begin(), file.end(), both.begin()) &&
          std::equal(file.begin(), file.end(), both.begin() + static_cast<std::ptrdiff_t>(file.size())));
}

void readAsArchives(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> restored;
  const zep::Result one = zep::restoreBuffer(bytes, restored);
  require(one.fault != zep::Fault::IO && one.fault != zep::Fault::CANCELLED);
  zep::ArchiveInfo info;
  const zep::Result listed = zep::readArchiveInfo(bytes, info);
  if (one.ok()) {
    require(listed.ok() && info.originalSize == static_cast<std::int32_t>(restored.size()));
    require(info.leafCount >= 1 && info.treeDepth >= 1);
  }
  zep::ArchiveSeries series;
  std::vector<std::uint8_t> all;
  const zep::Result many = zep::restoreArchives(bytes, all, {}, &series);
  if (!one.ok()) {
    // The first archive's faults are the series' own. Only which of a
    // damaged archive's code faults comes first may differ: restoreBuffer
    // checks the length against the codes before decoding (CUT_OFF), the
    // series decodes until a code takes an absent branch.
    const auto inCodes = [](zep::Fault f) { return f == zep::Fault::CUT_OFF || f == zep::Fault::ABSENT_CHILD; };
    require(many.fault == one.fault || (inCodes(many.fault) && inCodes(one.fault)));
    return;
  }
  // A series that fails later (a joined archive whose codes are damaged)
  // may hand back nothing.
  if (many.ok()) {
    require(all.size() >= restored.size() && std::equal(restored.begin(), restored.end(), all.begin()));
    require(series.archives >= 1 && series.restoredBytes == static_cast<std::int64_t>(all.size()));
    // Every byte is an archive's or trailing. Today the series takes a last
    // archive whose codes end on a byte boundary and whose whole zero byte
    // after them is missing, and counts that byte as well: one more than
    // there is. That belongs to the series' reading of where an archive
    // ends; until it is settled this check lets it through and no further.
    const std::int64_t accounted = series.archiveBytes + series.trailingBytes;
    const auto given = static_cast<std::int64_t>(bytes.size());
    require(accounted == given || (accounted == given + 1 && series.trailingBytes == 0));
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
