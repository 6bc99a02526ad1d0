// SPDX-License-Identifier: MIT
// The caller's two readings: counts, then the codes of the same bytes.
#include "encode/stream_encoder.h"

#include <algorithm>
#include <cstring>

#include "encode/coding_passes.h"
#include "common/memory_io.h"

namespace zep {
namespace {

// Input bytes coded at a time: the room for their codes stays small.
constexpr std::size_t PIECE_BYTES = 16 * 1024;
// Room for the codes of a full piece at the longest code length, so that with the reserve in
// create a later resize of pending_ need not allocate again.
constexpr std::size_t PIECE_ROOM = PIECE_BYTES * MAX_CODE_BITS / 8 + ENCODE_SLACK + 1;

}  // namespace

Result StreamEncoder::create(const ByteCounts& counts, std::unique_ptr<StreamEncoder>& made,
                             std::int64_t& archiveBytes) {
  // Past the format's limit the sum stops growing, so that it never wraps.
  constexpr auto PAST_LIMIT = static_cast<std::uint64_t>(MAX_INPUT_BYTES) + 1;
  std::uint64_t total = 0;
  // Both terms of the sum are at most PAST_LIMIT here, because a larger count is caught first.
  for (const std::uint64_t count : counts) total = count >= PAST_LIMIT ? PAST_LIMIT : std::min(total + count, PAST_LIMIT);
  const auto length = static_cast<std::int64_t>(total);
  if (const Fault fault = checkInputLength(length); fault != Fault::NONE) return Result{fault, 0};
  std::unique_ptr<StreamEncoder> encoder(new StreamEncoder());
  encoder->run_ = std::make_unique<CodeBook>();
  CodeBook& run = *encoder->run_;
  addCounts(run.nodes, counts);
  collectActive(run.nodes);
  std::int16_t root = 0;
  if (const Fault prepared = prepareCodes(run, root); prepared != Fault::NONE) return Result{prepared, 0};
  archiveBytes = plannedArchiveLength(run);

  MemorySink front;
  BitStep bits;
  std::int64_t directBytes = 0;
  if (const Result written = writeArchiveFront(run.nodes, run.codes, root, length, front, bits,
                                               directBytes);
      !written) {
    return written;
  }
  // The header and tree records are the first bytes encode gives out, ahead of any code.
  encoder->pending_ = std::move(front.bytes);
  encoder->pending_.reserve(std::max(encoder->pending_.size(), PIECE_ROOM));
  encoder->packed_ = packCodes(run.nodes, run.codes, encoder->maxLength_);
  const auto leftover = static_cast<unsigned>(bits.bitCount);
  encoder->container_.count = leftover;
  // The container keeps its bits at the top of the 64-bit word: 3 leftover bits shift by 61 into
  // bits 63 to 61, and older bits fall off. With none left over the shift would be 64, which is
  // undefined.
  if (leftover != 0) {
    encoder->container_.bits = static_cast<std::uint64_t>(bits.bitAccumulator & 0xFF) << (64 - leftover);
  }
  encoder->counted_ = counts;
  encoder->total_ = length;
  made = std::move(encoder);
  return {};
}

Result StreamEncoder::fail(Fault fault) {
  fault_ = Result{fault, 0};
  return fault_;
}

// Each round first hands out what is pending and codes the next piece only once that is all gone,
// so pending_ never holds more than the archive's front or one piece's codes.
Result StreamEncoder::encode(const std::uint8_t* in, std::size_t inSize, std::size_t& taken, bool inputEnded,
                             std::uint8_t* out, std::size_t outSize, std::size_t& given, Status& status) {
  taken = 0;
  given = 0;
  status = Status::NEEDS_INPUT;
  if (!fault_) return fault_;
  for (;;) {
    const std::size_t give = std::min(pending_.size() - pendingGiven_, outSize - given);
    if (give != 0) std::memcpy(out + given, pending_.data() + pendingGiven_, give);
    given += give;
    pendingGiven_ += give;
    if (pendingGiven_ < pending_.size()) {
      status = Status::NEEDS_ROOM;
      return {};
    }
    pending_.clear();
    pendingGiven_ = 0;
    // Tested only after the drain, so DONE means that the completion byte has been given too.
    if (completed_) {
      status = Status::DONE;
      return {};
    }
    if (taken == inSize) {
      if (!inputEnded) return {};
      // No value can have passed its count, so an equal total means that every count was met
      // exactly.
      if (codedBytes_ != total_) return fail(Fault::INPUT_CHANGED);
      // Zero bits complete the byte in progress; codes that ended on a byte
      // boundary get one whole zero byte.
      pending_.push_back(static_cast<std::uint8_t>(container_.bits >> 56));
      completed_ = true;
      continue;
    }
    const std::size_t piece = std::min(PIECE_BYTES, inSize - taken);
    const std::uint8_t* bytes = in + taken;
    for (std::size_t k = 0; k < piece; ++k) {
      // Checked before the piece is coded: a value with count 0 has no code and fails at its first
      // appearance.
      if (++coded_[bytes[k]] > counted_[bytes[k]]) return fail(Fault::INPUT_CHANGED);
    }
    pending_.resize(piece * static_cast<std::size_t>(maxLength_) / 8 + ENCODE_SLACK + 1);
    // Sized for the worst case first, then cut to the bytes written; bits short of a byte wait in
    // container_ for the next piece.
    pending_.resize(encodeBytes(bytes, piece, packed_, maxLength_, container_, pending_.data()));
    taken += piece;
    codedBytes_ += static_cast<std::int64_t>(piece);
  }
}

}  // namespace zep
