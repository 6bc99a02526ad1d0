// SPDX-License-Identifier: MIT
// The windowed restore: the decode loop over a window that moves along the
// stream, with its exact end-of-archive check; or the chunked decoding.
#include "decode/windowed_decoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "threads/background_writer.h"
#include "decode/decode_loop.h"
#include "decode/decode_table.h"
#include "decode/stream_window.h"
#include "threads/worker_pool.h"
#include "decode/sync_analysis.h"

namespace zep {
namespace {

// Restored bytes between two looks at the window: one progress interval, so
// that every percentage falls on a group's end.
constexpr std::size_t GROUP = PROGRESS_INTERVAL;
// The window: large enough that its moves and reads cost little beside the
// decoding, and never larger than the archive's stream can be.
constexpr std::size_t WINDOW_BYTES = 256 * 1024;
// A window moved to the byte of the code it stopped on, and filled, holds
// that whole code: a checked tree's codes are at most MAX_LAST_NODE bits.
constexpr std::size_t MIN_WINDOW_BYTES = 128;
static_assert(MIN_WINDOW_BYTES * 8 >= 7 + MAX_LAST_NODE, "a filled window holds the code it stopped on");
static_assert(WINDOW_BYTES >= MIN_WINDOW_BYTES, "the window's bounds are in order");
constexpr std::size_t OUTPUT_BYTES = 256 * 1024;
static_assert(OUTPUT_BYTES % GROUP == 0, "groups fill the output buffer exactly");

// The stream bytes the archive can take from the byte the tree reader is in:
// that byte, every code at its longest and the byte the completion bits end.
std::size_t windowBytesFor(const ArchiveHeader& header, const DecodeTable& table, const StreamHandOff& handOff) {
  const std::uint64_t codeBits =
      static_cast<std::uint64_t>(header.originalSize) * static_cast<std::uint64_t>(table.longestCode);
  const std::uint64_t stream = 1 + (codeBits + 7) / 8 + 1;
  const std::size_t sized = static_cast<std::size_t>(std::min<std::uint64_t>(stream, WINDOW_BYTES));
  // The input block's bytes go in whole: some may begin what follows the archive.
  return std::max({sized, MIN_WINDOW_BYTES, 1 + handOff.blockRestBytes});
}

// Runs the loop over the window until `room` codes are stored at `out`:
// where a code needs the bytes after the window, the window moves on to that
// code's byte and is filled, and the run goes on there. The codes stored and
// the fault of the last run, met at the stream's real end only.
struct WindowRun {
  std::uint32_t codes = 0;
  Fault fault = Fault::NONE;
};

WindowRun decodeThroughWindow(const DecodeTables& tables, StreamWindow& window, ByteSource& source, bool& more,
                              std::uint64_t& position, std::uint8_t* out, std::uint32_t room) {
  RunTask task;
  task.startBit = position;
  task.out = out;
  task.room = room;
  WindowRun done;
  for (;;) {
    const RunResult run = decodeRun(tables, window.span(), task);
    position = run.endBit;
    done.codes += run.codes;
    if (run.fault != Fault::CUT_OFF || !more) {
      done.fault = run.fault;
      return done;
    }
    window.startAt(window.baseByte() + position / 8, window);
    position %= 8;
    more = window.fill(source);
    task.startBit = position;
    task.out += run.codes;
    task.room -= run.codes;
  }
}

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
  void pieceDone() override { control_.pieceDone(); }

 private:
  const PassControl& control_;
  std::int64_t told_ = 0;
};

Result decodeInChunks(const StreamHandOff& handOff, ByteSource& source, const DecodeTable& table,
                      const DecodeTreeView& view, const SyncAnalysis& shape, const ArchiveHeader& header,
                      ByteSink& restored, const PassControl& control, const DecodeSettings& settings,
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

Result restoreBytes(BitReader& bits, ByteSource& source, const DecodeTree& tree, const ArchiveHeader& header,
                       ByteSink& restored, const PassControl& control, const DecodeSettings& settings,
                       StreamEnd* end) {
  if (header.originalSize < 1) return {};
  if (const Result before = bits.fault(); !before) return before;
  const DecodeTreeView view{tree.nodeValue.data(), tree.oneChild.data(), tree.zeroChild.data(), header.rootNode};
  const std::unique_ptr<DecodeTable> made = buildDecodeTable(view);
  const DecodeTable& table = *made;
  const DecodeTables tables{table, view};
  using Chunking = DecodeSettings::Chunking;
  if (settings.chunking == Chunking::ALWAYS ||
      (settings.chunking == Chunking::BY_SIZE && header.originalSize >= CHUNKED_DECODING_MIN_BYTES)) {
    const SyncAnalysis shape = analyseSync(view);
    if (shape.allowsChunkDecoding()) {
      return decodeInChunks(bits.handOff(), source, table, view, shape, header, restored, control, settings, end);
    }
  }

  // The window starts with the byte the tree reader is in (the bits the
  // tree records took are skipped), then the rest of the input block, then
  // the source.
  const StreamHandOff handOff = bits.handOff();
  StreamWindow window(windowBytesFor(header, table, handOff));
  window.append(&handOff.partialByte, 1);
  window.append(handOff.blockRest, handOff.blockRestBytes);
  bool more = window.fill(source);
  std::uint64_t position = static_cast<std::uint64_t>(8 - handOff.untakenBits);

  const auto total = static_cast<std::int64_t>(header.originalSize);
  const std::size_t outputBytes =
      std::min<std::size_t>(OUTPUT_BYTES, (static_cast<std::size_t>(total) + GROUP - 1) / GROUP * GROUP);
  // Bytes that fit one buffer go out in a single hand-over at the end, with
  // nothing left to decode while they are written: a writing thread would
  // only cost its start.
  const int writerThreads = total <= static_cast<std::int64_t>(OUTPUT_BYTES) ? 1 : control.threads;
  BackgroundWriter writer(restored, outputBytes + RUN_OUT_SLACK, writerThreads);
  std::size_t outUsed = 0;
  // The loop fills the output buffer in one run; the progress is told as
  // for one group of GROUP bytes after the other, up to the faulty code.
  for (std::int64_t done = 0; done < total;) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(outputBytes - outUsed), total - done));
    const WindowRun run =
        decodeThroughWindow(tables, window, source, more, position, writer.buffer() + outUsed, piece);
    const std::int64_t whole = done + run.codes / GROUP * GROUP;
    for (std::int64_t told = done + GROUP; told <= whole && told < done + piece; told += GROUP) {
      control.restored(told);
      control.pieceDone();
    }
    // A failed read looks like the end to the window: the failure comes first.
    if (source.error() != 0) return ioFailure(source.error());
    if (run.fault != Fault::NONE) return Result{run.fault, 0};
    done += piece;
    outUsed += piece;
    if (outUsed == outputBytes || done == total) {
      if (control.cancelled()) return CANCELLED_RESULT;
      writer.submit(outUsed);
      if (const int error = writer.error(); error != 0) return ioFailure(error);
      outUsed = 0;
    }
    // The piece's last group is told after its hand-over, as it always was.
    if (piece % GROUP == 0) {
      control.restored(done);
      control.pieceDone();
    }
  }
  writer.finish();
  if (const int error = writer.error(); error != 0) return ioFailure(error);
  if (end != nullptr) {
    end->endBit = window.baseByte() * 8 + position;
    takeArchiveEnd(*end, window.endByte(), !more, source);
    if (source.error() != 0) return ioFailure(source.error());
    end->after.clear();
    window.appendBytesFrom(end->bytes, end->after);
  }
  return {};
}

}  // namespace zep
