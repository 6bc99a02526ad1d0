// SPDX-License-Identifier: MIT
// The push-model restore: header, records and codes from bytes as they come.
#include "decode/stream_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decode/decode_loop.h"
#include "format/archive_checks.h"
#include "common/block_reader.h"
#include "common/memory_io.h"

namespace zep {
namespace {

// What the caller hands in beyond the window waits in its own buffer.
constexpr std::size_t WINDOW_BYTES = STREAM_WINDOW_BYTES;
// The records of the largest tree the header allows, each at its longest:
// the tree is read while the window still starts at the stream's first byte.
constexpr std::size_t MAX_RECORD_BYTES = (MAX_LAST_NODE + 1) * (1 + 2 * (1 + INDEX_FIELD_BITS)) / 8 + 1;
static_assert(MAX_RECORD_BYTES < WINDOW_BYTES, "the records fit the window before any byte leaves it");
// The shortest record: an inner one without children (flag and two absent marks).
constexpr int SHORTEST_RECORD_BITS = 3;

// The stream length in bytes of an archive whose codes end at bit `endBit`
// at the least: its last byte holds the bit after the last code.
std::uint64_t bytesThrough(std::uint64_t endBit) { return endBit / 8 + 1; }

struct TreeShape {
  int leafCount = 0;
  int deepestLeaf = 0;
};

// A checked tree's leaves and depths, level by level from the root.
TreeShape measureTree(const DecodeTree& tree, std::int16_t root) {
  TreeShape shape;
  std::array<std::int16_t, DECODE_TREE_SIZE> level{};
  std::array<std::int16_t, DECODE_TREE_SIZE> next{};
  std::size_t count = 0;
  level[count++] = root;
  for (int depth = 0; count > 0; ++depth) {
    std::size_t nextCount = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const auto node = static_cast<std::size_t>(level[k]);
      if (isLeafValue(tree.nodeValue[node])) {
        ++shape.leafCount;
        shape.deepestLeaf = depth;
        continue;
      }
      for (const std::int16_t child : {tree.oneChild[node], tree.zeroChild[node]}) {
        if (child != NO_NODE) next[nextCount++] = child;
      }
    }
    level.swap(next);
    count = nextCount;
  }
  return shape;
}

}  // namespace

StreamDecoder::StreamDecoder(std::int64_t restoredLimit)
    : restoredLimit_(restoredLimit),
      window_(WINDOW_BYTES),
      tree_(std::make_unique<DecodeTree>()) {}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::reset() {
  stage_ = Stage::HEADER;
  fault_ = {};
  limitExceeded_ = false;
  treeKnown_ = false;
  roomWanted_ = false;
  lacksLastByte_ = false;
  headerFilled_ = 0;
  header_ = {};
  window_.clear();
  knownBytes_ = 0;
  freshBytes_ = false;
  table_.reset();
  info_ = {};
  bit_ = 0;
  produced_ = 0;
}

Result StreamDecoder::fail(Result result) {
  stage_ = Stage::FAILED;
  fault_ = result;
  return result;
}

std::size_t StreamDecoder::takeHeader(const std::uint8_t* in, std::size_t size) {
  const std::size_t take = std::min(size, HEADER_BYTES - headerFilled_);
  // A caller with nothing to give may pass no buffer at all.
  if (take != 0) std::memcpy(headerBytes_ + headerFilled_, in, take);
  headerFilled_ += take;
  return take;
}

std::size_t StreamDecoder::takeStream(const std::uint8_t* in, std::size_t size, std::uint64_t allowedBytes) {
  if (allowedBytes <= streamBytes()) return 0;
  std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, allowedBytes - streamBytes()));
  // Bytes before the one the next code starts in are done with.
  if (take > WINDOW_BYTES - window_.realBytes() && stage_ == Stage::CODES) window_.startAt(bit_ / 8, window_);
  take = std::min(take, WINDOW_BYTES - window_.realBytes());
  window_.append(in, take);
  return take;
}

Result StreamDecoder::tryTree() {
  // The records read as the whole-file restore reads them, over the bytes
  // at hand; past them the block reader gives zero bits and says so.
  MemorySource source(std::span<const std::uint8_t>(window_.bytes(), window_.realBytes()));
  const auto input = std::make_unique<InputBlockReader>(source);
  BitReader bits(*input);
  readTree(bits, header_.lastNode, *tree_);
  const StreamHandOff handOff = bits.handOff();
  const std::uint64_t recordBits = static_cast<std::uint64_t>(input->inputPos) * 8 + (8 - handOff.untakenBits);
  if (bits.cutOff()) {
    // Zero bits make no record longer than its real bits would, so the
    // records take at least as many bits as this reading did.
    knownBytes_ = std::max(knownBytes_, bytesThrough(recordBits + static_cast<std::uint64_t>(header_.originalSize)));
    return {};
  }
  if (const Fault checked = checkTree(*tree_, header_); checked != Fault::NONE) return fail(Result{checked, 0});
  view_ = DecodeTreeView{tree_->nodeValue.data(), tree_->oneChild.data(), tree_->zeroChild.data(), header_.rootNode};
  table_ = buildDecodeTable(view_);
  const TreeShape shape = measureTree(*tree_, header_.rootNode);
  shortestCode_ = shortestCodeBits(*tree_, header_);
  info_.originalSize = header_.originalSize;
  info_.lastNode = header_.lastNode;
  info_.rootNode = header_.rootNode;
  info_.leafCount = shape.leafCount;
  info_.treeDepth = shape.deepestLeaf;
  bit_ = recordBits;
  treeKnown_ = true;
  stage_ = Stage::CODES;
  return {};
}

std::uint64_t StreamDecoder::codesAllowedBytes() const {
  const auto remaining = static_cast<std::uint64_t>(header_.originalSize - produced_);
  return std::max(knownBytes_, bytesThrough(bit_ + remaining * static_cast<std::uint64_t>(shortestCode_)));
}

void StreamDecoder::giveBackPossibleLastByte(std::uint64_t takenFrom, std::size_t& taken) {
  // No byte is taken past the least length the archive is known to have, so
  // only a window that reaches that length can end on the archive's last
  // byte. Codes already given from it stay given: the caller hands the same
  // byte in again, and the next code is decoded from the copy taken then.
  if (window_.realBytes() == 0 || streamBytes() <= takenFrom || streamBytes() < codesAllowedBytes()) return;
  window_.dropLastByte();
  --taken;
}

Result StreamDecoder::decode(const std::uint8_t* in, std::size_t inSize, std::size_t& taken, std::uint8_t* out,
                             std::size_t outSize, std::size_t& given, Status& status) {
  taken = 0;
  given = 0;
  status = Status::NEEDS_INPUT;
  roomWanted_ = false;
  if (stage_ == Stage::FAILED) return fault_;
  const std::uint64_t takenFrom = streamBytes();
  if (stage_ == Stage::HEADER) {
    taken += takeHeader(in, inSize);
    if (headerFilled_ < HEADER_BYTES) return {};
    header_ = decodeHeader(headerBytes_, HEADER_BYTES);
    if (const Fault checked = checkHeader(header_); checked != Fault::NONE) return fail(Result{checked, 0});
    if (restoredLimit_ > 0 && header_.originalSize > restoredLimit_) {
      limitExceeded_ = true;
      return fail(Result{Fault::SIZE_OUT_OF_RANGE, 0});
    }
    knownBytes_ = bytesThrough(static_cast<std::uint64_t>(header_.lastNode + 1) * SHORTEST_RECORD_BITS +
                               static_cast<std::uint64_t>(header_.originalSize));
    stage_ = Stage::TREE;
  }
  while (stage_ == Stage::TREE) {
    const std::size_t got = takeStream(in + taken, inSize - taken, knownBytes_);
    taken += got;
    freshBytes_ = freshBytes_ || got > 0;
    if (!freshBytes_) return {};
    freshBytes_ = false;
    if (const Result tree = tryTree(); !tree) return tree;
  }
  const auto total = static_cast<std::int64_t>(header_.originalSize);
  while (stage_ == Stage::CODES) {
    taken += takeStream(in + taken, inSize - taken, codesAllowedBytes());
    const std::uint64_t realBits = streamBytes() * 8;
    if (produced_ == total) {
      // The archive's last byte holds the bit after its last code.
      if (streamBytes() < bytesThrough(bit_)) return {};
      info_.archiveBytes = HEADER_BYTES + static_cast<std::int64_t>(bytesThrough(bit_));
      stage_ = Stage::DONE;
      break;
    }
    const std::size_t room = outSize - given;
    if (room == 0) {
      giveBackPossibleLastByte(takenFrom, taken);
      roomWanted_ = true;
      status = Status::NEEDS_ROOM;
      return {};
    }
    const auto remaining = static_cast<std::uint64_t>(total - produced_);
    const DecodeTables tables{*table_, view_};
    const StreamSpan span = window_.span();
    const std::uint64_t windowBit = bit_ - window_.baseByte() * 8;
    std::uint64_t endBit = windowBit;
    std::uint64_t codes = 0;
    Fault fault = Fault::NONE;
    if (room > RUN_OUT_SLACK) {
      // A run stores a few bytes past its room: it is given less than the
      // caller's room, and the last bytes of that room go one code at a time.
      RunTask task;
      task.startBit = windowBit;
      task.out = out + given;
      task.room = static_cast<std::uint32_t>(std::min<std::uint64_t>({remaining, room - RUN_OUT_SLACK, UINT32_MAX}));
      const RunResult run = decodeRun(tables, span, task);
      endBit = run.endBit;
      codes = run.codes;
      fault = run.fault;
    } else {
      const SingleCode code = decodeOneCode(tables, span, windowBit);
      fault = code.fault;
      if (fault == Fault::NONE) {
        out[given] = code.value;
        endBit = code.endBit;
        codes = 1;
      }
    }
    given += static_cast<std::size_t>(codes);
    produced_ += static_cast<std::int64_t>(codes);
    bit_ = window_.baseByte() * 8 + endBit;
    if (fault == Fault::ABSENT_CHILD) return fail(Result{Fault::ABSENT_CHILD, 0});
    if (fault == Fault::CUT_OFF) {
      // The next code goes on past the bytes at hand: the archive holds at
      // least one bit more than them, and the shortest codes of the rest.
      const auto left = static_cast<std::uint64_t>(total - produced_);
      knownBytes_ = std::max(knownBytes_,
                             bytesThrough(realBits + 1 + (left - 1) * static_cast<std::uint64_t>(shortestCode_)));
      if (taken == inSize) return {};
    }
  }
  status = Status::DONE;
  return {};
}

Result StreamDecoder::finish() {
  switch (stage_) {
    case Stage::FAILED: return fault_;
    case Stage::DONE: return {};
    case Stage::HEADER: return fail(Result{Fault::SHORT_HEADER, 0});
    case Stage::TREE: return fail(Result{Fault::CUT_OFF, 0});
    case Stage::CODES:
      // The completion bits are not needed to restore the last code.
      if (produced_ == static_cast<std::int64_t>(header_.originalSize)) {
        info_.archiveBytes = HEADER_BYTES + static_cast<std::int64_t>(streamBytes());
        lacksLastByte_ = true;
        stage_ = Stage::DONE;
        return {};
      }
      return fail(Result{Fault::CUT_OFF, 0});
  }
  return {};
}

ArchiveInfo StreamDecoder::info() const { return info_; }

}  // namespace zep
