// The public calls of zep.h over the passes: descriptors and buffers become
// sources and sinks, RunOptions becomes the passes' control.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "decode/archive_restore.h"
#include "decode/archive_series.h"
#include "encode/compression.h"
#include "io/memory_io.h"
#include "zep/zep.h"

namespace zep {
namespace {

// The caller's observer, heard at the library's points only. The passes
// report at their progress points; the figures of a finished run are told
// once more at its end unless the last point already told them, so that a
// display always ends on the whole.
class ForwardingObserver final : public PassObserver {
 public:
  explicit ForwardingObserver(ProgressObserver* target) : target_(target) {}
  void counted(std::int64_t bytes) override { target_->counted(bytes); }
  void coded(std::int64_t bytes, std::int64_t archiveBytes) override {
    lastCoded_ = bytes;
    target_->coded(bytes, archiveBytes);
  }
  void restored(std::int64_t bytes) override {
    lastRestored_ = bytes;
    target_->restored(bytes);
  }

  void codingFinished(std::int64_t bytes, std::int64_t archiveBytes) {
    if (target_ != nullptr && lastCoded_ != bytes) coded(bytes, archiveBytes);
  }
  void restoringFinished(std::int64_t bytes) {
    if (target_ != nullptr && lastRestored_ != bytes) restored(bytes);
  }

 private:
  ProgressObserver* target_;
  std::int64_t lastCoded_ = -1;
  std::int64_t lastRestored_ = -1;
};

struct Control {
  explicit Control(const RunOptions& options) : forwarding(options.observer) {
    pass.observer = options.observer != nullptr ? &forwarding : nullptr;
    pass.cancel = options.cancel;
    pass.threads = options.threads;
  }
  ForwardingObserver forwarding;
  PassControl pass;
};

// A descriptor the caller owns, lent for one call.
class BorrowedFile {
 public:
  explicit BorrowedFile(int fd) : file_(fd, std::string()) {}
  ~BorrowedFile() { file_.release(); }
  BorrowedFile(const BorrowedFile&) = delete;
  BorrowedFile& operator=(const BorrowedFile&) = delete;
  File& file() { return file_; }

 private:
  File file_;
};

// A run that fails while the cancel flag is raised was stopped by it, even
// where the stop showed first as something else (a read cut short).
Result unlessCancelled(const Result& result, const RunOptions& options) {
  if (!result.ok() && options.cancel != nullptr && options.cancel->load()) return Result{Fault::CANCELLED, 0};
  return result;
}

// Writes nothing: for testing an archive.
class DiscardingSink final : public ByteSink {
 protected:
  int put(const std::uint8_t*, std::size_t) override { return 0; }
};

Result compressFrom(ByteSource& source, std::int64_t length, ByteSink& archive, const RunOptions& options,
                    CompressionResult* written) {
  if (const Fault fault = checkInputLength(length); fault != Fault::NONE) return Result{fault, 0};
  Control control(options);
  const auto run = std::make_unique<CodeBook>();
  const auto reader = std::make_unique<InputBlockReader>(source, options.cancel);
  std::int64_t archiveLength = 0;
  const Result done = compressInput(
      *run, *reader, length, control.pass,
      [&](std::int64_t, ByteSink*& opened) {
        opened = &archive;
        return Result{};
      },
      archiveLength);
  if (done) control.forwarding.codingFinished(length, archiveLength);
  if (!done || written == nullptr) return unlessCancelled(done, options);
  written->inputBytes = length;
  written->archiveBytes = archiveLength;
  // What zep-down would read back: the header and records, as written.
  ArchiveInfo& info = written->info;
  info.originalSize = static_cast<std::int32_t>(length);
  info.lastNode = static_cast<std::int16_t>(run->codes.liveCount - 1);
  info.archiveBytes = archiveLength;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (!valueOccurs(run->nodes, v)) continue;
    ++info.leafCount;
    if (run->codes.codeLength[static_cast<std::size_t>(v)] + 1 > info.treeDepth) {
      info.treeDepth = run->codes.codeLength[static_cast<std::size_t>(v)] + 1;
    }
  }
  info.rootNode = static_cast<std::int16_t>(run->codes.newIndex[static_cast<std::size_t>(run->nodes.activeList[0])]);
  return done;
}

Result readInfo(ByteSource& archive, ArchiveInfo& info, std::int64_t archiveBytes) {
  const BitValueTable bitValue = makeBitValue();
  const auto reader = std::make_unique<ArchiveReader>(archive, bitValue);
  if (const Result header = reader->readHeader(); !header) return header;
  if (const Result tree = reader->readCheckedTree(); !tree) return tree;
  if (archiveBytes > 0) {
    if (const Result length = reader->checkLength(archiveBytes); !length) return length;
  }
  info = reader->info();
  info.archiveBytes = archiveBytes;
  return {};
}

Result restoreFrom(ByteSource& archive, ByteSink& restored, const RunOptions& options, ArchiveInfo* info,
                   std::int64_t archiveBytes) {
  Control control(options);
  const BitValueTable bitValue = makeBitValue();
  const auto reader = std::make_unique<ArchiveReader>(archive, bitValue, options.cancel);
  if (const Result header = reader->readHeader(); !header) return unlessCancelled(header, options);
  if (const Result tree = reader->readCheckedTree(); !tree) return unlessCancelled(tree, options);
  // A cut archive is refused before the room for what it announces is taken.
  if (archiveBytes > 0) {
    if (const Result length = reader->checkLength(archiveBytes); !length) return length;
  }
  restored.expect(static_cast<std::size_t>(reader->info().originalSize));
  if (info != nullptr) {
    *info = reader->info();
    info->archiveBytes = archiveBytes;
  }
  const Result done = reader->decodeInto(restored, control.pass);
  if (done) control.forwarding.restoringFinished(reader->info().originalSize);
  return unlessCancelled(done, options);
}

// The length of what the descriptor reads from its position on, when it is
// a plain file; 0 when it cannot be known (a pipe).
std::int64_t knownLength(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  return position < 0 || position > status.st_size ? 0 : status.st_size - position;
}

// The calls themselves; the public ones below are these, guarded.
namespace unguarded {

Result compressFile(int inputFd, int archiveFd, const RunOptions& options, CompressionResult* written) {
  struct stat status {};
  if (::fstat(inputFd, &status) != 0) return ioFailure(errno);
  BorrowedFile input(inputFd);
  BorrowedFile archive(archiveFd);
  FileSource source(input.file(), options.cancel);
  FileSink sink(archive.file(), options.startWriteback);
  return compressFrom(source, status.st_size, sink, options, written);
}

Result compressBuffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& archive,
                                 const RunOptions& options) {
  MemorySource source(input);
  MemorySink sink;
  const Result done = compressFrom(source, static_cast<std::int64_t>(input.size()), sink, options, nullptr);
  // A refused compression hands out no bytes at all.
  archive = done ? std::move(sink.bytes) : std::vector<std::uint8_t>();
  return done;
}

Result restoreFile(int archiveFd, int outputFd, const RunOptions& options, ArchiveInfo* info) {
  BorrowedFile archive(archiveFd);
  BorrowedFile output(outputFd);
  FileSource source(archive.file(), options.cancel);
  FileSink sink(output.file(), options.startWriteback);
  return restoreFrom(source, sink, options, info, knownLength(archiveFd));
}

Result restoreBuffer(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>& restored,
                                const RunOptions& options) {
  MemorySource source(archive);
  MemorySink sink;
  const Result done = restoreFrom(source, sink, options, nullptr, static_cast<std::int64_t>(archive.size()));
  restored = done ? std::move(sink.bytes) : std::vector<std::uint8_t>();
  return done;
}

Result readArchiveInfo(int archiveFd, ArchiveInfo& info) {
  BorrowedFile archive(archiveFd);
  FileSource source(archive.file());
  return readInfo(source, info, knownLength(archiveFd));
}

Result readArchiveInfo(std::span<const std::uint8_t> archive, ArchiveInfo& info) {
  MemorySource source(archive);
  return readInfo(source, info, static_cast<std::int64_t>(archive.size()));
}

Result testArchive(int archiveFd, const RunOptions& options, ArchiveInfo* info) {
  BorrowedFile archive(archiveFd);
  FileSource source(archive.file(), options.cancel);
  DiscardingSink sink;
  return restoreFrom(source, sink, options, info, knownLength(archiveFd));
}

Result seriesFrom(ByteSource& archives, ByteSink& restored, const RunOptions& options, ArchiveSeries* found) {
  Control control(options);
  ArchiveSeries series;
  const Result done = restoreSeries(archives, restored, control.pass, series);
  if (done) control.forwarding.restoringFinished(series.restoredBytes);
  if (found != nullptr) *found = series;
  return unlessCancelled(done, options);
}

Result restoreArchives(int archiveFd, int outputFd, const RunOptions& options, ArchiveSeries* found) {
  BorrowedFile archive(archiveFd);
  BorrowedFile output(outputFd);
  FileSource source(archive.file(), options.cancel);
  FileSink sink(output.file(), options.startWriteback);
  return seriesFrom(source, sink, options, found);
}

Result restoreArchives(std::span<const std::uint8_t> archives, std::vector<std::uint8_t>& restored,
                       const RunOptions& options, ArchiveSeries* found) {
  MemorySource source(archives);
  MemorySink sink;
  const Result done = seriesFrom(source, sink, options, found);
  restored = done ? std::move(sink.bytes) : std::vector<std::uint8_t>();
  return done;
}

Result testArchives(int archiveFd, const RunOptions& options, ArchiveSeries* found) {
  BorrowedFile archive(archiveFd);
  FileSource source(archive.file(), options.cancel);
  DiscardingSink sink;
  return seriesFrom(source, sink, options, found);
}

}  // namespace unguarded
}  // namespace

Result compressFile(int inputFd, int archiveFd, const RunOptions& options, CompressionResult* written) {
  return guarded([&] { return unguarded::compressFile(inputFd, archiveFd, options, written); });
}

Result compressBuffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& archive,
                      const RunOptions& options) {
  const Result done = guarded([&] { return unguarded::compressBuffer(input, archive, options); });
  if (!done) archive = std::vector<std::uint8_t>();
  return done;
}

Result restoreFile(int archiveFd, int outputFd, const RunOptions& options, ArchiveInfo* info) {
  return guarded([&] { return unguarded::restoreFile(archiveFd, outputFd, options, info); });
}

Result restoreBuffer(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>& restored,
                     const RunOptions& options) {
  const Result done = guarded([&] { return unguarded::restoreBuffer(archive, restored, options); });
  if (!done) restored = std::vector<std::uint8_t>();
  return done;
}

Result readArchiveInfo(int archiveFd, ArchiveInfo& info) {
  return guarded([&] { return unguarded::readArchiveInfo(archiveFd, info); });
}

Result readArchiveInfo(std::span<const std::uint8_t> archive, ArchiveInfo& info) {
  return guarded([&] { return unguarded::readArchiveInfo(archive, info); });
}

Result testArchive(int archiveFd, const RunOptions& options, ArchiveInfo* info) {
  return guarded([&] { return unguarded::testArchive(archiveFd, options, info); });
}

Result restoreArchives(int archiveFd, int outputFd, const RunOptions& options, ArchiveSeries* found) {
  return guarded([&] { return unguarded::restoreArchives(archiveFd, outputFd, options, found); });
}

Result restoreArchives(std::span<const std::uint8_t> archives, std::vector<std::uint8_t>& restored,
                       const RunOptions& options, ArchiveSeries* found) {
  const Result done = guarded([&] { return unguarded::restoreArchives(archives, restored, options, found); });
  if (!done) restored = std::vector<std::uint8_t>();
  return done;
}

Result testArchives(int archiveFd, const RunOptions& options, ArchiveSeries* found) {
  return guarded([&] { return unguarded::testArchives(archiveFd, options, found); });
}

std::string_view version() { return "2.0"; }

}  // namespace zep
