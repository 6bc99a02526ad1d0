// The windowed, table-driven decoding loop with its exact end-of-archive check.
#include "decompressor/fast_decoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "decompressor/fast_decoder.h"
#include "decompressor/fault_messages.h"
#include "shared/blockio/background_writer.h"
#include "shared/console/break_key.h"
#include "shared/console/failure.h"

namespace zep {
namespace {

// Restored bytes between two looks at the window: one progress interval, so
// that every percentage falls on a group's end.
constexpr std::size_t GROUP = DECODE_PROGRESS_INTERVAL;
// The most stream bytes one group can take, and the peek past them.
constexpr std::size_t GROUP_BYTES = GROUP * MAX_CODE_BITS / 8 + 16;
constexpr std::size_t WINDOW_BYTES = 256 * 1024;
static_assert(WINDOW_BYTES > 4 * GROUP_BYTES, "a window holds several groups");
constexpr std::size_t OUTPUT_BYTES = 256 * 1024;
static_assert(OUTPUT_BYTES % GROUP == 0, "groups fill the output buffer exactly");

// The archive's stream bytes from where the tree reader stopped, in a window
// that is topped up from the source; past the source's end it holds zero
// bytes, as the block reader would give, and it knows where the real bytes end.
class StreamWindow {
 public:
  explicit StreamWindow(ByteSource& source) : source_(source), bytes_(new std::uint8_t[WINDOW_BYTES + GROUP_BYTES]) {}

  std::uint8_t* begin() { return bytes_.get(); }

  void append(const std::uint8_t* data, std::size_t size) {
    std::memcpy(bytes_.get() + filled_, data, size);
    filled_ += size;
  }

  // Makes at least GROUP_BYTES readable from `next`, moving the unread tail to
  // the front when needed; returns the new `next`.
  const std::uint8_t* ensure(const std::uint8_t* next) {
    std::size_t at = static_cast<std::size_t>(next - bytes_.get());
    if (filled_ - std::min(filled_, at) >= GROUP_BYTES) return next;
    if (at > 0) {
      const std::size_t keep = filled_ > at ? filled_ - at : 0;
      std::memmove(bytes_.get(), bytes_.get() + at, keep);
      dropped_ += at;
      filled_ = keep;
      at = 0;
    }
    while (!ended_ && filled_ < WINDOW_BYTES) {
      const std::size_t got = source_.readSome(bytes_.get() + filled_, WINDOW_BYTES - filled_);
      if (got == 0) ended_ = true;
      filled_ += got;
      realEnd_ = dropped_ + filled_;
    }
    if (ended_) {
      // Zero filler past the end, for the table's peeks; never counted as taken.
      std::memset(bytes_.get() + filled_, 0, WINDOW_BYTES + GROUP_BYTES - filled_);
      filled_ = WINDOW_BYTES + GROUP_BYTES - 16;
    }
    return bytes_.get();
  }

  // Stream bits taken so far, counted from the window's first byte ever,
  // less the bits still in the cursor.
  std::uint64_t bitsTaken(const BitCursor& cursor) const {
    return (dropped_ + static_cast<std::uint64_t>(cursor.next - bytes_.get())) * 8 - cursor.count;
  }
  // Whether any taken bit lies past the real end of the archive.
  bool pastEnd(const BitCursor& cursor) const { return ended_ && bitsTaken(cursor) > realEnd_ * 8; }

 private:
  ByteSource& source_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t filled_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t realEnd_ = 0;
  bool ended_ = false;
};

}  // namespace

void decodeBytesFast(InputBlockReader& input, BitReader& bits, ByteSource& source, const DecodeTree& tree,
                     const ArchiveHeader& header, ByteSink& restored, const DecodeProgress& progress) {
  if (header.originalSize < 1) return;
  const DecodeTreeView view{tree.nodeValue.data(), tree.oneChild.data(), tree.zeroChild.data(), header.rootNode};
  const std::unique_ptr<DecodeTable> made = buildDecodeTable(view);
  const DecodeTable& table = *made;

  // The window starts with the byte the tree reader is in (its untaken bits
  // go into the cursor), then the rest of the input block, then the source.
  StreamWindow window(source);
  BitCursor cursor{window.begin()};
  std::uint8_t partial[1] = {static_cast<std::uint8_t>(bits.currentByte)};
  const int untaken = bits.bitPos + 1;
  window.append(partial, 1);
  const int blockNext = input.inputPos + 1;
  if (blockNext < input.realBytesInBlock()) {
    window.append(input.inputBlock.data() + blockNext, static_cast<std::size_t>(input.realBytesInBlock() - blockNext));
  }
  cursor.next = window.ensure(cursor.next);
  // Skip the bits of the first byte that the tree records took.
  cursor.bits = static_cast<std::uint64_t>(cursor.next[0]) << 56 << (8 - untaken);
  cursor.count = static_cast<unsigned>(untaken);
  ++cursor.next;

  BackgroundWriter writer(restored, OUTPUT_BYTES);
  std::size_t outUsed = 0;
  const auto total = static_cast<std::int64_t>(header.originalSize);
  for (std::int64_t done = 0; done < total;) {
    const std::size_t group = static_cast<std::size_t>(std::min<std::int64_t>(GROUP, total - done));
    cursor.next = window.ensure(cursor.next);
    const DecodeStop stop = decodeRun(table, view, cursor, writer.buffer() + outUsed, group);
    // Filler past the end may have led anywhere: the end comes first.
    if (window.pastEnd(cursor)) stopWithError(CUT_OFF_MESSAGE);
    if (stop == DecodeStop::ABSENT_CHILD) stopWithError(ABSENT_CHILD_MESSAGE);
    done += static_cast<std::int64_t>(group);
    outUsed += group;
    if (outUsed == OUTPUT_BYTES || done == total) {
      checkBreak();
      writer.submit(outUsed);
      outUsed = 0;
    }
    if (group == GROUP && progress) progress(percentDone(done, header.originalSize));
  }
  writer.finish();
}

}  // namespace zep
