// SPDX-License-Identifier: MIT
// The screen programs' stages over the library's passes: files become
// sources and sinks, an observer and a cancel flag the passes' control.
#include "stages/stages.h"

#include <new>
#include <vector>

#include "api/run_control.h"
#include "decode/archive_restore.h"
#include "encode/compression.h"
#include "common/block_reader.h"
#include "common/file.h"
#include "common/pass_control.h"

namespace zep {

FileCompression::FileCompression() = default;
FileCompression::~FileCompression() = default;

Result FileCompression::takeRoom() {
  book_.reset(new (std::nothrow) CodeBook());
  return book_ != nullptr ? Result{} : Result{Fault::NO_MEMORY, 0};
}

Result FileCompression::compress(File& input, std::int64_t length, PassObserver& observer,
                                 const std::atomic<bool>* cancel, const OpenArchiveFile& openArchive,
                                 std::int64_t& archiveLength) {
  return guarded([&] {
    FileSource source(input);
    // The input block is kilobytes: on the heap.
    const auto reader = std::make_unique<InputBlockReader>(source, cancel);
    std::unique_ptr<FileSink> sink;
    return compressInput(
        *book_, *reader, length, PassControl{&observer, cancel},
        [&](std::int64_t archiveBytes, ByteSink*& archive) {
          File* file = nullptr;
          if (const Result opened = openArchive(archiveBytes, file); !opened) return opened;
          sink = std::make_unique<FileSink>(*file);
          archive = sink.get();
          return Result{};
        },
        archiveLength);
  });
}

// What a restore reads through: the archive as a source, and the reader of
// its header, records and codes over it.
struct FileRestore::Reading {
  Reading(File& archive, const std::atomic<bool>* cancel)
      : source(archive), reader(source, cancel) {}
  FileSource source;
  ArchiveReader reader;
};

FileRestore::FileRestore(File& archive, const std::atomic<bool>* cancel) : archive_(archive), cancel_(cancel) {}
FileRestore::~FileRestore() = default;

Result FileRestore::takeRoom() {
  reading_.reset(new (std::nothrow) Reading(archive_, cancel_));
  return reading_ != nullptr ? Result{} : Result{Fault::NO_MEMORY, 0};
}

Result FileRestore::readHeader() {
  return guarded([&] { return reading_->reader.readHeader(); });
}

Result FileRestore::readCheckedTree() {
  return guarded([&] { return reading_->reader.readCheckedTree(); });
}

Result FileRestore::checkLength(std::int64_t archiveBytes) const {
  return reading_->reader.checkLength(archiveBytes);
}

ArchiveInfo FileRestore::info() const { return reading_->reader.info(); }

Result FileRestore::decodeToEnd(File& restored, PassObserver& observer, std::int64_t& archiveBytes) {
  return guarded([&] {
    // The restored file replaces the archive only after a sync: its writes
    // start as it grows, so that the sync has little left.
    FileSink sink(restored, true);
    // What follows the archive is the program's to look at, in the file.
    std::vector<std::uint8_t> readPast;
    return reading_->reader.decodeToEnd(sink, PassControl{&observer, cancel_}, archiveBytes, readPast);
  });
}

bool FileRestore::lacksLastByte() const { return reading_ != nullptr && reading_->reader.lacksLastByte(); }

}  // namespace zep
