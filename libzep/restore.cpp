// Restoring, testing and reading archives through the public API, with the
// same checks as zep-down: the header, then the tree records, then every
// code while it is decoded.
#include <algorithm>
#include <array>
#include <utility>

#include "libzep/descriptor_io.h"

namespace zep {
namespace {

// The leaves and the longest code of a tree that passed the checks (so
// every record lies on one path from the root, and a walk ends).
ArchiveInfo infoOfTree(const ArchiveReader& reader, std::int64_t archiveBytes) {
  const ArchiveHeader& header = reader.header();
  const DecodeTree& tree = reader.tree();
  ArchiveInfo info;
  info.originalSize = header.originalSize;
  info.lastNode = header.lastNode;
  info.rootNode = header.rootNode;
  info.archiveBytes = archiveBytes;
  // Room for one entry per record is enough: in a checked tree a record has only one path from the
  // root, so it is pushed at most once.
  std::array<std::pair<std::int16_t, int>, DECODE_TREE_SIZE> pending{};
  std::size_t pendingCount = 0;
  pending[pendingCount++] = {header.rootNode, 0};
  while (pendingCount > 0) {
    const auto [node, depth] = pending[--pendingCount];
    const auto index = static_cast<std::size_t>(node);
    // A value below INNER_NODE marks a leaf, whose child entries are not looked at. With a leaf
    // and an inner node under the root, and two leaves under that inner node, the walk ends with
    // leafCount 3 and treeDepth 2.
    if (tree.nodeValue[index] < INNER_NODE) {
      ++info.leafCount;
      info.treeDepth = std::max(info.treeDepth, depth);
      continue;
    }
    for (const std::int16_t child : {tree.oneChild[index], tree.zeroChild[index]}) {
      if (child != NO_NODE) pending[pendingCount++] = {child, depth + 1};
    }
  }
  return info;
}

// Header and records from `source`, checked; `info` told what they say.
void readCheckedStart(ArchiveReader& reader, RunContext& context, std::int64_t archiveBytes, ArchiveInfo* info) {
  reader.readHeader();
  context.checkCancel();
  reader.readCheckedTree();
  // Filled before any code is decoded, so a caller keeps these figures even when the decoding
  // fails later. The walk relies on the checks of readCheckedTree and must stay behind it.
  if (info != nullptr) *info = infoOfTree(reader, archiveBytes);
  context.checkCancel();
}

// Restoring and testing share this path and differ only in the sink. A RunStop thrown on the way
// becomes the Result in guarded; bytes the sink has already taken are not withdrawn.
Result restoreThrough(ByteSource& source, ByteSink& restored, RunContext& context, std::int64_t archiveBytes,
                      ArchiveInfo* info) {
  return guarded(context, [&]() -> Result {
    const BitValueTable bitValue = makeBitValue();
    ArchiveReader reader(source, bitValue);
    readCheckedStart(reader, context, archiveBytes, info);
    const std::int64_t total = reader.header().originalSize;
    ProgressObserver* observer = context.observer();
    std::int32_t percentShown = 0;
    reader.decodeInto(restored, [&](std::int32_t percent) {
      // Asked on every call, even when the percentage has not risen, so that a cancel does not
      // wait for the next figure.
      context.checkCancel();
      if (observer != nullptr && percent > percentShown) {
        percentShown = percent;
        // Multiplied before dividing, or a total below 100 would give 0 each time. For 50 bytes at
        // 3 percent this tells 1, rounded down.
        observer->restored(total * percent / 100);
      }
    });
    // Tells the exact total once decoding has succeeded, whatever percentage came last; the
    // observer may hear the same figure twice.
    if (observer != nullptr) observer->restored(total);
    return Result{};
  });
}

// Ends after the tree records, so damage among the codes goes unnoticed here. When a check fails,
// info keeps what it held.
Result readInfoThrough(ByteSource& source, RunContext& context, std::int64_t archiveBytes, ArchiveInfo& info) {
  return guarded(context, [&]() -> Result {
    const BitValueTable bitValue = makeBitValue();
    ArchiveReader reader(source, bitValue);
    readCheckedStart(reader, context, archiveBytes, &info);
    return Result{};
  });
}

}  // namespace

Result restoreFile(int archiveFd, int outputFd, const RunOptions& options, ArchiveInfo* info) {
  RunContext context(options);
  DescriptorSource source(archiveFd, context);
  DescriptorSink sink(outputFd, context);
  return restoreThrough(source, sink, context, bytesAhead(archiveFd), info);
}

Result restoreBuffer(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>& restored,
                     const RunOptions& options) {
  RunContext context(options);
  MemorySource source(archive);
  MemorySink sink;
  const Result result = restoreThrough(source, sink, context, static_cast<std::int64_t>(archive.size()), nullptr);
  // Done on failure too: the caller's old contents give way to whatever was restored before the
  // stop.
  restored = std::move(sink.bytes);
  return result;
}

Result testArchive(int archiveFd, const RunOptions& options, ArchiveInfo* info) {
  RunContext context(options);
  DescriptorSource source(archiveFd, context);
  // Every code is still decoded as in a restore, but no output descriptor is needed.
  DiscardingSink sink(context);
  return restoreThrough(source, sink, context, bytesAhead(archiveFd), info);
}

Result readArchiveInfo(int archiveFd, ArchiveInfo& info) {
  // A named local, because RunContext keeps a reference to its options and a temporary would be
  // gone after the constructor.
  const RunOptions options;
  RunContext context(options);
  DescriptorSource source(archiveFd, context);
  return readInfoThrough(source, context, bytesAhead(archiveFd), info);
}

Result readArchiveInfo(std::span<const std::uint8_t> archive, ArchiveInfo& info) {
  const RunOptions options;
  RunContext context(options);
  MemorySource source(archive);
  // The length is that of the whole span, including any bytes behind the archive's end.
  return readInfoThrough(source, context, static_cast<std::int64_t>(archive.size()), info);
}

}  // namespace zep
