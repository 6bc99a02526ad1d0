// SPDX-License-Identifier: MIT
// Compression for a caller who holds the input and hands it in twice: the
// counts of the first reading make the tree and codes (and the archive's
// exact length), then the same bytes, in pieces of any size, are coded into
// the caller's room as far as it goes. The bytes coded are checked against
// the counts: a second reading that differs is INPUT_CHANGED, never an
// archive that lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/byte_histogram.h"
#include "encode/compression.h"
#include "encode/packed_codes.h"
#include "common/results.h"

namespace zep {

class StreamEncoder {
 public:
  enum class Status { NEEDS_INPUT, NEEDS_ROOM, DONE };

  // The tree and codes of `counts`, the archive's header and records ready
  // to go; INPUT_EMPTY, INPUT_TOO_LONG or TREE_TOO_DEEP otherwise.
  static Result create(const ByteCounts& counts, std::unique_ptr<StreamEncoder>& made, std::int64_t& archiveBytes);

  // Codes what it may of in[0..inSize) (`taken`) and gives what it can into
  // out[0..outSize) (`given`); with `inputEnded`, the completion bits follow
  // the last code. The first fault met, kept from then on.
  Result encode(const std::uint8_t* in, std::size_t inSize, std::size_t& taken, bool inputEnded, std::uint8_t* out,
                std::size_t outSize, std::size_t& given, Status& status);

 private:
  StreamEncoder() = default;
  Result fail(Fault fault);

  std::unique_ptr<CodeBook> run_;
  PackedCodeTable packed_{};
  int maxLength_ = 1;
  BitContainer container_;
  // Archive bytes made and not yet given.
  std::vector<std::uint8_t> pending_;
  std::size_t pendingGiven_ = 0;
  ByteCounts counted_{};
  ByteCounts coded_{};
  std::int64_t total_ = 0;
  std::int64_t codedBytes_ = 0;
  bool completed_ = false;
  Result fault_;
};

}  // namespace zep
