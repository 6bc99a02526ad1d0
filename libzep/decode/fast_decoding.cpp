// The windowed, table-driven decoding loop with its exact end-of-archive check.
#include "decode/fast_decoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "threads/background_writer.h"
#include "decode/fast_decoder.h"
#include "threads/worker_pool.h"
#include "decode/sync_analysis.h"

namespace zep {
namespace {

// Restored bytes between two looks at the window: one progress interval, so
// that every percentage falls on a group's end.
constexpr std::size_t GROUP = PROGRESS_INTERVAL;
// The most stream bytes one group can take, and the peek past them.
constexpr std::size_t GROUP_BYTES = GROUP * MAX_CODE_BITS / 8 + 16;
constexpr std::size_t WINDOW_BYTES = 256 * 1024;
static_assert(WINDOW_BYTES > 4 * GROUP_BYTES, "a window holds several groups");
constexpr std::size_t OUTPUT_BYTES = 256 * 1024;
static_assert(OUTPUT_BYTES % GROUP == 0, "groups fill the output buffer exactly");
// The bytes a cursor's bits can come from before its next byte.
constexpr std::size_t KEPT_BEHIND = sizeof(BitCursor::bits);
static_assert(WINDOW_BYTES - KEPT_BEHIND > GROUP_BYTES, "a moved window still holds a group");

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
  // the front when needed; returns the new `next`. The KEPT_BEHIND bytes
  // before `next` stay: the cursor may still hold their bits, and they may
  // lie past the archive's end (bytesFrom).
  const std::uint8_t* ensure(const std::uint8_t* next) {
    std::size_t at = static_cast<std::size_t>(next - bytes_.get());
    if (filled_ - std::min(filled_, at) >= GROUP_BYTES) return next;
    if (at > KEPT_BEHIND) {
      const std::size_t drop = at - KEPT_BEHIND;
      const std::size_t keep = filled_ > drop ? filled_ - drop : 0;
      std::memmove(bytes_.get(), bytes_.get() + drop, keep);
      dropped_ += drop;
      filled_ = keep;
      at = KEPT_BEHIND;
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
    return bytes_.get() + at;
  }

  // Stream bits taken so far, counted from the window's first byte ever,
  // less the bits still in the cursor.
  std::uint64_t bitsTaken(const BitCursor& cursor) const {
    return (dropped_ + static_cast<std::uint64_t>(cursor.next - bytes_.get())) * 8 - cursor.count;
  }
  // Whether any taken bit lies past the real end of the archive.
  bool pastEnd(const BitCursor& cursor) const { return ended_ && bitsTaken(cursor) > realEnd_ * 8; }

  // The real bytes read so far from byte `first` on (counted as bitsTaken
  // counts), which must not lie before the bytes kept behind the cursor.
  void bytesFrom(std::uint64_t first, std::vector<std::uint8_t>& out) const {
    const std::uint64_t real = ended_ ? realEnd_ : dropped_ + filled_;
    out.clear();
    if (first >= real || first < dropped_) return;
    const std::uint8_t* from = bytes_.get() + (first - dropped_);
    out.assign(from, from + (real - first));
  }

 private:
  ByteSource& source_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t filled_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t realEnd_ = 0;
  bool ended_ = false;
};

// The stream for the chunked decoding: the byte the tree reader is in and
// the rest of its input block, then the archive's remaining bytes.
class StreamAfterTree final : public ByteSource {
 public:
  StreamAfterTree(const StreamHandOff& handOff, ByteSource& source) : handOff_(handOff), source_(source) {}

  int readAt(std::uint8_t*, std::size_t, std::int64_t) const override { return ESPIPE; }

  // Puts the bytes of the input block not handed out yet at the end of
  // `bytes`: they follow whatever was read of the stream.
  void appendUntaken(std::vector<std::uint8_t>& bytes) const {
    const std::uint8_t* rest = handOff_.blockRest + blockTaken_;
    bytes.insert(bytes.end(), rest, rest + (handOff_.blockRestBytes - blockTaken_));
  }

 protected:
  int take(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (!partialTaken_ && size > 0) {
      buffer[got++] = handOff_.partialByte;
      partialTaken_ = true;
    }
    const std::size_t fromBlock = std::min(size - got, handOff_.blockRestBytes - blockTaken_);
    if (fromBlock != 0) std::memcpy(buffer + got, handOff_.blockRest + blockTaken_, fromBlock);
    blockTaken_ += fromBlock;
    got += fromBlock;
    if (got < size) got += source_.readSome(buffer + got, size - got);
    return source_.error();
  }
  int restart() override { return ESPIPE; }

 private:
  StreamHandOff handOff_;
  ByteSource& source_;
  bool partialTaken_ = false;
  std::size_t blockTaken_ = 0;
};

// The caller's observer told what the windowed decoding tells it: the bytes
// restored at each whole progress interval, in turn (a round restores many).
class IntervalObserver final : public PassObserver {
 public:
  explicit IntervalObserver(const PassControl& control) : control_(control) {}
  void restored(std::int64_t bytes) override {
    for (; told_ + PROGRESS_INTERVAL <= bytes; told_ += PROGRESS_INTERVAL) control_.restored(told_ + PROGRESS_INTERVAL);
  }
  void framePoint() override { control_.framePoint(); }

 private:
  const PassControl& control_;
  std::int64_t told_ = 0;
};

Result decodeInChunks(const StreamHandOff& handOff, ByteSource& source, const DecodeTable& table,
                      const DecodeTreeView& view, const SyncAnalysis& shape, const ArchiveHeader& header,
                      ByteSink& restored, const PassControl& control, const FastDecodeSettings& settings,
                      StreamEnd* end) {
  StreamAfterTree stream(handOff, source);
  StreamDecodeJob job;
  job.stream = &stream;
  job.firstCodeBit = static_cast<unsigned>(8 - handOff.untakenBits);
  job.table = &table;
  job.tree = view;
  job.shape = shape;
  job.codes = header.originalSize;
  const int bySize = 1 + header.originalSize / CHUNKED_BYTES_PER_THREAD;
  job.threads = settings.threads > 0 ? std::min(settings.threads, static_cast<int>(usableCores()))
                                     : std::min(bySize, threadsForPass(control.threads, MAX_DECODE_THREADS));
  job.geometry = settings.geometry;
  job.end = end;
  IntervalObserver observer(control);
  PassControl chunked = control;
  chunked.observer = &observer;
  const Result done = decodeStreamInChunks(job, restored, chunked).result;
  if (done && end != nullptr) stream.appendUntaken(end->after);
  return done;
}

}  // namespace

Result decodeBytesFast(BitReader& bits, ByteSource& source, const DecodeTree& tree, const ArchiveHeader& header,
                       ByteSink& restored, const PassControl& control, const FastDecodeSettings& settings,
                       StreamEnd* end) {
  if (header.originalSize < 1) return {};
  if (const Result before = bits.fault(); !before) return before;
  const DecodeTreeView view{tree.nodeValue.data(), tree.oneChild.data(), tree.zeroChild.data(), header.rootNode};
  const std::unique_ptr<DecodeTable> made = buildDecodeTable(view);
  const DecodeTable& table = *made;
  using Chunking = FastDecodeSettings::Chunking;
  if (settings.chunking == Chunking::ALWAYS ||
      (settings.chunking == Chunking::BY_SIZE && header.originalSize >= CHUNKED_DECODING_MIN_BYTES)) {
    const SyncAnalysis shape = analyseSync(view);
    if (shape.allowsChunkDecoding()) {
      return decodeInChunks(bits.handOff(), source, table, view, shape, header, restored, control, settings, end);
    }
  }

  // The window starts with the byte the tree reader is in (its untaken bits
  // go into the cursor), then the rest of the input block, then the source.
  const StreamHandOff handOff = bits.handOff();
  StreamWindow window(source);
  BitCursor cursor{window.begin()};
  window.append(&handOff.partialByte, 1);
  if (handOff.blockRestBytes != 0) window.append(handOff.blockRest, handOff.blockRestBytes);
  cursor.next = window.ensure(cursor.next);
  // Skip the bits of the first byte that the tree records took.
  cursor.bits = static_cast<std::uint64_t>(cursor.next[0]) << 56 << (8 - handOff.untakenBits);
  cursor.count = static_cast<unsigned>(handOff.untakenBits);
  ++cursor.next;

  BackgroundWriter writer(restored, OUTPUT_BYTES, control.threads);
  std::size_t outUsed = 0;
  const auto total = static_cast<std::int64_t>(header.originalSize);
  for (std::int64_t done = 0; done < total;) {
    const std::size_t group = static_cast<std::size_t>(std::min<std::int64_t>(GROUP, total - done));
    cursor.next = window.ensure(cursor.next);
    const DecodeStop stop = decodeRun(table, view, cursor, writer.buffer() + outUsed, group);
    // A failed read looks like the end to the window, and filler past the
    // end may have led anywhere: the failure comes first, then the end.
    if (source.error() != 0) return ioFailure(source.error());
    if (window.pastEnd(cursor)) return Result{Fault::CUT_OFF, 0};
    if (stop == DecodeStop::ABSENT_CHILD) return Result{Fault::ABSENT_CHILD, 0};
    done += static_cast<std::int64_t>(group);
    outUsed += group;
    if (outUsed == OUTPUT_BYTES || done == total) {
      if (control.cancelled()) return CANCELLED_RESULT;
      writer.submit(outUsed);
      if (const int error = writer.error(); error != 0) return ioFailure(error);
      outUsed = 0;
    }
    if (group == GROUP) {
      control.restored(done);
      control.framePoint();
    }
  }
  writer.finish();
  if (const int error = writer.error(); error != 0) return ioFailure(error);
  if (end != nullptr) {
    end->endBit = window.bitsTaken(cursor);
    window.bytesFrom(streamBytesThrough(end->endBit), end->after);
  }
  return {};
}

}  // namespace zep
