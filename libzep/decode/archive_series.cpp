// SPDX-License-Identifier: MIT
// One archive after another, each reader starting on the bytes the one
// before read past its archive.
#include "decode/archive_series.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "decode/archive_restore.h"

namespace zep {
namespace {

// The bytes a decoding read past its archive, then the rest of the stream;
// it counts what it hands out and keeps the first few, for a look at what
// follows the last archive.
class ContinuedSource final : public ByteSource {
 public:
  ContinuedSource(std::vector<std::uint8_t> first, ByteSource& rest) : first_(std::move(first)), rest_(rest) {}
  int readAt(std::uint8_t*, std::size_t, std::int64_t) const override { return ESPIPE; }
  std::int64_t handedOut() const { return handedOut_; }
  // The first bytes handed out, up to a transfer block's worth.
  const std::vector<std::uint8_t>& firstHandedOut() const { return firstHandedOut_; }
  // Puts the bytes of `first` not handed out yet at the end of `bytes`.
  void appendUntaken(std::vector<std::uint8_t>& bytes) const {
    bytes.insert(bytes.end(), first_.begin() + static_cast<std::ptrdiff_t>(firstTaken_), first_.end());
  }

 protected:
  int take(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = std::min(size, first_.size() - firstTaken_);
    if (got != 0) std::memcpy(buffer, first_.data() + firstTaken_, got);
    firstTaken_ += got;
    if (got < size) got += rest_.readSome(buffer + got, size - got);
    const std::size_t kept = std::min(got, TRANSFER_BLOCK_BYTES - firstHandedOut_.size());
    firstHandedOut_.insert(firstHandedOut_.end(), buffer, buffer + kept);
    handedOut_ += static_cast<std::int64_t>(got);
    return rest_.error();
  }
  int restart() override { return ESPIPE; }

 private:
  std::vector<std::uint8_t> first_;
  std::size_t firstTaken_ = 0;
  ByteSource& rest_;
  std::int64_t handedOut_ = 0;
  std::vector<std::uint8_t> firstHandedOut_;
};

// The caller's observer, told the bytes of the archives before this one
// as well, so that its figures only grow.
class SeriesObserver final : public PassObserver {
 public:
  SeriesObserver(const PassControl& control, std::int64_t before) : control_(control), before_(before) {}
  void restored(std::int64_t bytes) override { control_.restored(before_ + bytes); }
  void pieceDone() override { control_.pieceDone(); }

 private:
  const PassControl& control_;
  std::int64_t before_;
};

// Reads `source` to its end.
Result readToEnd(ByteSource& source, const PassControl& control) {
  constexpr std::size_t COUNT_BYTES = 64 * 1024;
  const auto buffer = std::make_unique<std::array<std::uint8_t, COUNT_BYTES>>();
  for (;;) {
    if (control.cancelled()) return CANCELLED_RESULT;
    const std::size_t got = source.readSome(buffer->data(), buffer->size());
    if (source.error() != 0) return ioFailure(source.error());
    if (got < buffer->size()) return {};
  }
}

}  // namespace

Result restoreSeries(ByteSource& stream, std::int64_t streamBytes, ByteSink& restored, const PassControl& control,
                     ArchiveSeries& found, const DecodeSettings& settings) {
  found = ArchiveSeries{};
  std::vector<std::uint8_t> pending;
  for (;;) {
    if (control.cancelled()) return CANCELLED_RESULT;
    ContinuedSource source(std::move(pending), stream);
    pending.clear();
    const auto reader = std::make_unique<ArchiveReader>(source, control.cancel);
    Result checked = reader->readHeader();
    if (checked) checked = reader->readCheckedTree();
    if (!checked) {
      const bool noArchive = checked.fault != Fault::IO && checked.fault != Fault::CANCELLED;
      if (found.archives == 0 || !noArchive) return checked;
      if (source.handedOut() == 0) return {};
      if (const Result read = readToEnd(source, control); !read) return read;
      const std::int64_t after = source.handedOut();
      if (isTransferPadding(source.firstHandedOut().data(), static_cast<std::size_t>(after))) {
        found.archiveBytes += after;
      } else {
        found.trailingBytes = after;
      }
      return {};
    }
    // The archives before this one took found.archiveBytes of the stream.
    if (streamBytes > 0) {
      if (const Result length = reader->checkLength(streamBytes - found.archiveBytes); !length) return length;
    }
    SeriesObserver observer(control, found.restoredBytes);
    PassControl archiveControl = control;
    archiveControl.observer = control.observer != nullptr ? &observer : nullptr;
    std::int64_t archiveBytes = 0;
    if (const Result done = reader->decodeToEnd(restored, archiveControl, archiveBytes, pending, settings); !done) {
      return done;
    }
    // The decoding took bytes of `source` from the front only: those it did
    // not take follow the ones it read past the archive.
    source.appendUntaken(pending);
    ++found.archives;
    found.restoredBytes += reader->info().originalSize;
    found.archiveBytes += archiveBytes;
    found.lacksLastByte = reader->lacksLastByte();
  }
}

}  // namespace zep
