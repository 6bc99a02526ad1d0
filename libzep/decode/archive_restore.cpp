// SPDX-License-Identifier: MIT
// The restore steps in their fixed order.
#include "decode/archive_restore.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "format/archive_checks.h"
#include "decode/windowed_decoding.h"

namespace zep {

// Restores one archive as a chain of steps that share one reader: the header comes straight from
// the source, then the tree records and the codes come through the bit reader. The header must be
// read first, since the bit reader takes up the same source where that read stopped. Each step
// leaves its result in the reader for the next and returns its fault instead of going on.
ArchiveReader::ArchiveReader(ByteSource& archive, const std::atomic<bool>* cancel)
    : archive_(&archive), input_(archive, cancel), bits_(input_) {}

Result ArchiveReader::readHeader() {
  std::array<std::uint8_t, HEADER_BYTES> bytes{};
  const std::size_t got = archive_->readSome(bytes.data(), bytes.size());
  // Looked at before the count: a failed read can also come up short, and would pass for a short
  // header.
  if (archive_->error() != 0) return ioFailure(archive_->error());
  if (got < bytes.size()) return Result{Fault::SHORT_HEADER, 0};
  header_ = decodeHeader(bytes.data(), got);
  return Result{checkHeader(header_), 0};
}

Result ArchiveReader::readCheckedTree() {
  readTree(bits_, header_.lastNode, tree_);
  // A stream that failed or ended within the records leaves the tree incomplete, so its fault goes
  // ahead of the tree's own check.
  if (const Result read = bits_.fault(); !read) return read;
  return Result{checkTree(tree_, header_), 0};
}

Result ArchiveReader::checkLength(std::int64_t archiveBytes) const {
  // Without the qualifier the name would find this member, which takes one argument.
  return Result{zep::checkLength(tree_, header_, archiveBytes), 0};
}

Result ArchiveReader::decodeInto(ByteSink& restored, const PassControl& control,
                                 const DecodeSettings& settings) {
  return restoreBytes(bits_, *archive_, tree_, header_, restored, control, settings);
}

Result ArchiveReader::decodeToEnd(ByteSink& restored, const PassControl& control, std::int64_t& archiveBytes,
                                  std::vector<std::uint8_t>& after, const DecodeSettings& settings) {
  // The stream bytes before the one the tree reader stands in: the windowed
  // decoding counts its bits from that byte.
  const std::int64_t before =
      (input_.blocksLoaded() - 1) * std::int64_t{INPUT_BLOCK_SIZE} + std::int64_t{input_.inputPos};
  StreamEnd end;
  const Result done = restoreBytes(bits_, *archive_, tree_, header_, restored, control, settings, &end);
  // On a fault the caller's length and leftover bytes stay as they were.
  if (!done) return done;
  // With one block loaded, inputPos 30 and end.bytes 100, the archive is 8 + 30 + 100 = 138 bytes
  // long.
  archiveBytes = HEADER_BYTES + before + static_cast<std::int64_t>(end.bytes);
  lacksLastByte_ = end.lacksLastByte;
  after = std::move(end.after);
  return done;
}

namespace {

// The depth of the deepest leaf below `node` of a checked tree, and how many
// leaves there are.
void measure(const DecodeTree& tree, std::int16_t node, int depth, ArchiveInfo& info) {
  // The recursion ends only because a checked tree has no cycles.
  const auto index = static_cast<std::size_t>(node);
  if (isLeafValue(tree.nodeValue[index])) {
    ++info.leafCount;
    info.treeDepth = std::max(info.treeDepth, depth);
    return;
  }
  for (const std::int16_t child : {tree.oneChild[index], tree.zeroChild[index]}) {
    if (child != NO_NODE) measure(tree, child, depth + 1, info);
  }
}

}  // namespace

ArchiveInfo ArchiveReader::info() const {
  ArchiveInfo info;
  info.originalSize = header_.originalSize;
  info.lastNode = header_.lastNode;
  info.rootNode = header_.rootNode;
  measure(tree_, header_.rootNode, 0, info);
  return info;
}

Result restoreArchive(ByteSource& archive, ByteSink& restored, const PassControl& control,
                      const DecodeSettings& settings) {
  const auto reader = std::make_unique<ArchiveReader>(archive, control.cancel);
  if (const Result header = reader->readHeader(); !header) return header;
  if (const Result tree = reader->readCheckedTree(); !tree) return tree;
  // The archive's length is not checked here, so a cut-off one shows only while decoding, when
  // bytes may already have gone out.
  return reader->decodeInto(restored, control, settings);
}

}  // namespace zep
