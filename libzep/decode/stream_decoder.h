// SPDX-License-Identifier: MIT
// The push-model restore: an archive's bytes handed in as they come, in
// pieces of any size, the restored bytes given into the caller's room as far
// as it goes. Header, then tree records, then codes, each checked as the
// whole-file restore checks them, with memory that does not grow with the
// archive. It never takes a byte past the archive's end, so whatever follows
// (another archive, trailing bytes) stays with the caller, unread.
//
// The codes go through the library's one decode loop (decode_loop.h) over
// the bytes at hand: a run stops before a code that would need a bit past
// them, and goes on from that code once more bytes are in.
//
// While restored bytes wait for room, the byte that may be the archive's
// last is not taken: a caller that hands in input only while some of it is
// left untaken (the loop most stream users write) calls again with fresh
// room until everything is restored, and only then sees the input taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/decode_table.h"
#include "decode/stream_window.h"
#include "format/archive_format.h"
#include "common/results.h"
#include "format/tree_reader.h"

namespace zep {

// Stream bytes the decoder holds at once.
inline constexpr std::size_t STREAM_WINDOW_BYTES = 64 * 1024;
// What a call that stopped for input leaves in the window: the bytes of the
// code it stopped on, at most MAX_CODE_BITS (in an archive zep writes) from
// any bit of its first byte.
inline constexpr std::size_t STREAM_LEFTOVER_BYTES = (7 + MAX_CODE_BITS + 7) / 8;
// The input and room a caller is advised to hand a call: that input and
// the bytes left over from the call before fill at most one window, and the
// room holds every code of a full window (one bit each at the least), so
// that restored bytes never wait for room and every call takes all its
// input.
inline constexpr std::size_t STREAM_INPUT_BYTES = STREAM_WINDOW_BYTES - STREAM_LEFTOVER_BYTES;
inline constexpr std::size_t STREAM_ROOM_BYTES = 8 * STREAM_WINDOW_BYTES;
static_assert(STREAM_INPUT_BYTES + STREAM_LEFTOVER_BYTES <= STREAM_WINDOW_BYTES, "a call's bytes fit one window");
static_assert(STREAM_ROOM_BYTES / 8 >= STREAM_WINDOW_BYTES, "a full window's one-bit codes fit the room");

class StreamDecoder {
 public:
  enum class Status { NEEDS_INPUT, NEEDS_ROOM, DONE };

  // `restoredLimit` above 0: an archive announcing more is refused right
  // after its header; the fault is then the header's SIZE_OUT_OF_RANGE and
  // limitExceeded() says that the limit, not the format, refused it.
  explicit StreamDecoder(std::int64_t restoredLimit);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // For a new archive; the memory stays.
  void reset();

  // Takes what it may of in[0..inSize) (`taken`), gives what it can into
  // out[0..outSize) (`given`). The first fault met, kept from then on.
  Result decode(const std::uint8_t* in, std::size_t inSize, std::size_t& taken, std::uint8_t* out,
                std::size_t outSize, std::size_t& given, Status& status);
  // No more input comes: SHORT_HEADER or CUT_OFF where the archive is not
  // whole, or the fault met before. Not while restoredBytesWait().
  Result finish();
  // The last call stopped on a full output with codes left to restore: the
  // archive's end cannot be told before they are given.
  bool restoredBytesWait() const { return stage_ == Stage::CODES && roomWanted_; }
  // Done by finish() with every code restored, the stream ending without
  // the whole completion byte that should follow the last code.
  bool lacksLastByte() const { return lacksLastByte_; }

  bool limitExceeded() const { return limitExceeded_; }
  // Once the header and records were read and checked, also after a later
  // fault in the codes.
  bool treeRead() const { return treeKnown_; }
  // After treeRead(): the header and tree; archiveBytes once done.
  ArchiveInfo info() const;
  std::int64_t restoredBytes() const { return produced_; }

 private:
  enum class Stage { HEADER, TREE, CODES, DONE, FAILED };

  Result fail(Result result);
  std::size_t takeHeader(const std::uint8_t* in, std::size_t size);
  // Appends up to `size` bytes, no more than the archive is known to hold.
  std::size_t takeStream(const std::uint8_t* in, std::size_t size, std::uint64_t allowedBytes);
  std::uint64_t streamBytes() const { return window_.endByte(); }
  Result tryTree();
  std::uint64_t codesAllowedBytes() const;
  // Gives back the byte at the window's end when it was taken since stream
  // byte `takenFrom` and may be the archive's last one.
  void giveBackPossibleLastByte(std::uint64_t takenFrom, std::size_t& taken);

  std::int64_t restoredLimit_;
  Stage stage_ = Stage::HEADER;
  Result fault_;
  bool limitExceeded_ = false;
  bool treeKnown_ = false;
  bool roomWanted_ = false;
  bool lacksLastByte_ = false;

  std::uint8_t headerBytes_[HEADER_BYTES] = {};
  std::size_t headerFilled_ = 0;
  ArchiveHeader header_;

  // The stream bytes after the header, from the byte the next code starts
  // in on once the codes are reached.
  StreamWindow window_;
  // The least the archive's stream is known to hold, in bytes: no byte past
  // it is taken until decoding shows the archive is longer.
  std::uint64_t knownBytes_ = 0;

  // New stream bytes since the records were last tried.
  bool freshBytes_ = false;
  std::unique_ptr<DecodeTree> tree_;
  DecodeTreeView view_{};
  std::unique_ptr<DecodeTable> table_;
  ArchiveInfo info_;
  int shortestCode_ = 1;
  std::uint64_t bit_ = 0;  // the stream bit the next code starts at
  std::int64_t produced_ = 0;
};

}  // namespace zep
