// SPDX-License-Identifier: MIT
// The whole-buffer and descriptor calls of zep.h over the passes: buffers and
// descriptors become sources and sinks, a zep_options handle the passes'
// control, and every result a fault code.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "api/run_control.h"
#include "decode/archive_restore.h"
#include "decode/archive_series.h"
#include "encode/compression.h"
#include "encode/tree_writer.h"
#include "common/memory_io.h"
#include "common/platform_file.h"
#include "threads/worker_pool.h"
#include "zep/zep.h"

namespace zep {

// One object, built on first use, serves the calls given NULL. RunControl keeps a reference to it
// and a pointer to its flag, so it has to outlive them, which static storage ensures.
const zep_options& defaultOptions() {
  // Never cancelled: the handle is const to every call, and a progress
  // callback, the only other way to raise its flag, is not set.
  static const zep_options none;
  return none;
}

namespace {

// A descriptor the caller owns, lent for one call.
class BorrowedFile {
 public:
  explicit BorrowedFile(int fd) : file_(fd, std::string()) {}
  // Runs before file_'s own destructor, so the File has given the descriptor up by then and the
  // caller's descriptor stays open.
  ~BorrowedFile() { file_.release(); }
  BorrowedFile(const BorrowedFile&) = delete;
  BorrowedFile& operator=(const BorrowedFile&) = delete;
  File& file() { return file_; }

 private:
  File file_;
};

// Writes nothing: for testing an archive.
class DiscardingSink final : public ByteSink {
 protected:
  // Zero reports success, so decoding and its checks run to the end as they would for a real
  // output.
  int put(const std::uint8_t*, std::size_t) override { return 0; }
};

// The caller's buffer of a fixed capacity; never written past it.
class FixedSink final : public ByteSink {
 public:
  FixedSink(void* buffer, std::size_t capacity) : buffer_(static_cast<std::uint8_t*>(buffer)), capacity_(capacity) {}
  std::size_t size() const { return size_; }

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    // size_ stays at or below capacity_, so the subtraction cannot wrap. A piece goes in whole or
    // not at all: with capacity 10 and 8 bytes held, 3 more are refused and size_ remains 8.
    if (size > capacity_ - size_) return ENOBUFS;
    // The buffer may be null when the capacity is 0, and memcpy must not be given a null pointer
    // even for no bytes.
    if (size != 0) std::memcpy(buffer_ + size_, data, size);
    size_ += size;
    return 0;
  }

 private:
  std::uint8_t* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// The restored-size limit over a series, whose archives' sizes are known one
// at a time: the bytes that would pass it are refused, and `exceeded` says
// that this was the refusal.
class LimitedSink final : public ByteSink {
 public:
  LimitedSink(ByteSink& inner, std::int64_t limit) : inner_(inner), limit_(limit) {}
  bool exceeded() const { return exceeded_; }
  // Passed on so that a sink such as MallocSink can take its room in one step. Counting against
  // the limit waits for the bytes themselves, in admit.
  void expect(std::size_t total) override { inner_.expect(total); }

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    if (!admit(size)) return EFBIG;
    inner_.writeAll(data, size);
    // The inner sink's error becomes this sink's own, so a failed write below is not mistaken for
    // a passed limit: exceeded_ stays false.
    return inner_.error();
  }
  int putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) override {
    // The pieces are admitted or refused as one. With a limit of 100 and 90 bytes written, pieces
    // of 6 and 8 total 14 and are both refused, though the first alone would fit; `taken` is then
    // 0.
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) total += pieces[k].size;
    taken = 0;
    if (!admit(total)) return EFBIG;
    inner_.writePieces(pieces, count, &taken);
    return inner_.error();
  }

 private:
  bool admit(std::size_t size) {
    // A limit of 0 or below means none. Otherwise written_ never passes limit_, so the difference
    // is not negative and the unsigned comparison holds. With a limit of 100 and 90 written, 10
    // more bytes are admitted and 11 are refused.
    if (limit_ > 0 && static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(limit_ - written_)) {
      exceeded_ = true;
      return false;
    }
    // Counted on admission, before the inner sink has written anything.
    written_ += static_cast<std::int64_t>(size);
    return true;
  }

  ByteSink& inner_;
  std::int64_t limit_;
  std::int64_t written_ = 0;
  bool exceeded_ = false;
};

// The exported calls test this before fillInfo or fillSeries writes: a caller's struct shorter
// than the library's would be written past its end, while a longer one keeps its extra fields
// untouched.
bool sizedAtLeast(std::size_t given, std::size_t declared) { return given >= declared; }

// struct_size is left as the caller set it, so the same struct can be passed again.
void fillInfo(const ArchiveInfo& from, zep_archive_info& to) {
  to.original_size = from.originalSize;
  to.last_node = from.lastNode;
  to.root_node = from.rootNode;
  to.leaf_count = from.leafCount;
  to.tree_depth = from.treeDepth;
  to.archive_bytes = from.archiveBytes;
}

void fillSeries(const ArchiveSeries& from, zep_series& to) {
  to.archives = from.archives;
  to.restored_bytes = from.restoredBytes;
  to.archive_bytes = from.archiveBytes;
  to.trailing_bytes = from.trailingBytes;
}

void fillEnd(std::int64_t inputBytes, bool lacksLastByte, zep_archive_end& to) {
  to.input_bytes = inputBytes;
  to.flags = lacksLastByte ? ZEP_END_LACKS_LAST_BYTE : 0u;
}

// The length of what the descriptor reads from its position on, when it is
// a plain file; 0 when it cannot be known (a pipe).
std::int64_t knownLength(int fd) {
  bool regular = false;
  std::int64_t length = 0;
  if (platform::regularFileLength(fd, regular, length) != 0 || !regular) return 0;
  const std::int64_t position = platform::position(fd);
  return position < 0 || position > length ? 0 : length - position;
}

// The header and records of the archive a compression wrote, as a reader
// finds them.
ArchiveInfo writtenInfo(const CodeBook& run, std::int64_t length, std::int64_t archiveBytes) {
  ArchiveInfo info;
  // compressFrom has put the length through checkInputLength before it is narrowed here.
  info.originalSize = static_cast<std::int32_t>(length);
  // Indexes start at 0: two leaves and a root make liveCount 3 and lastNode 2.
  info.lastNode = static_cast<std::int16_t>(run.codes.liveCount - 1);
  info.archiveBytes = archiveBytes;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (!valueOccurs(run.nodes, v)) continue;
    ++info.leafCount;
    // Depth counts levels with the root included, so it is one more than the longest code: codes
    // of 1 bit at the most give a depth of 2.
    if (run.codes.codeLength[static_cast<std::size_t>(v)] + 1 > info.treeDepth) {
      info.treeDepth = run.codes.codeLength[static_cast<std::size_t>(v)] + 1;
    }
  }
  // activeList holds the root under its number from the building of the tree; newIndex translates
  // that to its number in the archive.
  info.rootNode = run.codes.newIndex[static_cast<std::size_t>(run.nodes.activeList[0])];
  return info;
}

// A compression of `length` bytes of `source`; `capacity`, when above 0 or
// `bounded`, is the most the archive may take, found after counting.
struct Compression {
  std::int64_t archiveBytes = 0;
  bool tooLong = false;
  ArchiveInfo info;
};

Result compressFrom(ByteSource& source, std::int64_t length, const RunControl& control, bool bounded,
                    std::size_t capacity, const std::function<ByteSink*(std::int64_t)>& sinkFor,
                    Compression& done) {
  if (const Fault fault = checkInputLength(length); fault != Fault::NONE) return Result{fault, 0};
  const auto run = std::make_unique<CodeBook>();
  const auto reader = std::make_unique<InputBlockReader>(source, control.options.cancel);
  const Result compressed = compressInput(
      *run, *reader, length, control.pass,
      [&](std::int64_t archiveBytes, ByteSink*& opened) {
        done.archiveBytes = archiveBytes;
        if (bounded && static_cast<std::uint64_t>(archiveBytes) > capacity) {
          done.tooLong = true;
          return ioFailure(ENOBUFS);
        }
        // No room for the archive: memory that ran out.
        opened = sinkFor(archiveBytes);
        return opened != nullptr ? Result{} : Result{Fault::NO_MEMORY, 0};
      },
      done.archiveBytes);
  if (!compressed) return control.unlessCancelled(compressed);
  control.observer.codingFinished(length, done.archiveBytes);
  done.info = writtenInfo(*run, length, done.archiveBytes);
  return compressed;
}

Result readInfo(ByteSource& archive, ArchiveInfo& info, std::int64_t archiveBytes) {
  const auto reader = std::make_unique<ArchiveReader>(archive);
  if (const Result header = reader->readHeader(); !header) return header;
  if (const Result tree = reader->readCheckedTree(); !tree) return tree;
  if (archiveBytes > 0) {
    if (const Result length = reader->checkLength(archiveBytes); !length) return length;
  }
  info = reader->info();
  info.archiveBytes = archiveBytes;
  return {};
}

// One archive; `capacity` (with `bounded`) the most the caller's buffer
// holds. Before any room is taken or byte written: the header, the tree,
// the length when known, the limit and the capacity.
struct Restore {
  // Asked for: where the archive ends (endBytes, lacksLastByte), found as
  // the codes are decoded.
  bool findEnd = false;
  ArchiveInfo info;
  bool tooLong = false;
  bool overLimit = false;
  std::int64_t endBytes = 0;
  bool lacksLastByte = false;
};

Result restoreFrom(ByteSource& archive, ByteSink& restored, const RunControl& control, std::int64_t archiveBytes,
                   bool bounded, std::size_t capacity, Restore& done) {
  const auto reader = std::make_unique<ArchiveReader>(archive, control.options.cancel);
  if (const Result header = reader->readHeader(); !header) return control.unlessCancelled(header);
  if (const Result tree = reader->readCheckedTree(); !tree) return control.unlessCancelled(tree);
  // A cut archive is refused before the room for what it announces is taken.
  if (archiveBytes > 0) {
    if (const Result length = reader->checkLength(archiveBytes); !length) return length;
  }
  done.info = reader->info();
  done.info.archiveBytes = archiveBytes;
  const std::int64_t size = done.info.originalSize;
  if (control.options.restoredLimit > 0 && size > control.options.restoredLimit) {
    done.overLimit = true;
    return ioFailure(EFBIG);
  }
  const std::int64_t room = roomToTake(done.info);
  if (bounded && static_cast<std::uint64_t>(room) > capacity) {
    done.tooLong = true;
    return ioFailure(ENOBUFS);
  }
  restored.expect(static_cast<std::size_t>(room));
  Result decoded;
  if (done.findEnd) {
    std::vector<std::uint8_t> after;
    decoded = reader->decodeToEnd(restored, control.pass, done.endBytes, after);
    done.lacksLastByte = reader->lacksLastByte();
  } else {
    decoded = reader->decodeInto(restored, control.pass);
  }
  if (decoded) control.observer.restoringFinished(size);
  return control.unlessCancelled(decoded);
}

Result seriesFrom(ByteSource& archives, std::int64_t archivesBytes, ByteSink& restored, const RunControl& control,
                  ArchiveSeries& found, bool& overLimit) {
  // The limit covers the series as a whole: with a limit of 100, archives of 60 and 50 bytes pass
  // one by one but not together. What was admitted before the refusal has already gone on to
  // `restored`.
  LimitedSink limited(restored, control.options.restoredLimit);
  const Result done = restoreSeries(archives, archivesBytes, limited, control.pass, found);
  overLimit = limited.exceeded();
  if (done) control.observer.restoringFinished(found.restoredBytes);
  return control.unlessCancelled(done);
}

// The two flags come first because the result beneath them is an I/O failure made up by the
// refusal itself; passing it to faultCode would hide the reason. They also outrank a cancellation.
int codeOf(const Result& result, bool tooLong, bool overLimit) {
  if (tooLong) return ZEP_FAULT_DST_TOO_SMALL;
  if (overLimit) return ZEP_FAULT_SIZE_LIMIT;
  return faultCode(result);
}

// A sink in memory that the caller takes over: malloc'd, so that zep_free
// (free) gives it back whichever library allocated it.
class MallocSink final : public ByteSink {
 public:
  ~MallocSink() override { std::free(bytes_); }
  // Room it cannot take now is asked for again by the writes, which fail
  // with ENOMEM when it still cannot be had.
  void expect(std::size_t total) override {
    if (total <= std::numeric_limits<std::size_t>::max() - size_) (void)reserve(size_ + total);
  }
  void* release() {
    void* taken = bytes_;
    bytes_ = nullptr;
    return taken;
  }
  std::size_t size() const { return size_; }

 protected:
  // Runs on whichever thread writes (the restore's writer): memory that
  // cannot be had is its ENOMEM.
  int put(const std::uint8_t* data, std::size_t size) override {
    if (size > capacity_ - size_) {
      // Joined archives can announce more bytes than a 32-bit address space
      // holds: a sum that does not fit in a size_t is memory that cannot be had.
      const std::size_t most = std::numeric_limits<std::size_t>::max();
      if (size > most - size_) return ENOMEM;
      const std::size_t grown = capacity_ > most - capacity_ / 2 ? most : capacity_ + capacity_ / 2;
      if (!reserve(std::max(size_ + size, grown))) return ENOMEM;
    }
    if (size != 0) std::memcpy(bytes_ + size_, data, size);
    size_ += size;
    return 0;
  }

 private:
  bool reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(bytes_, capacity);
    if (grown == nullptr) return false;
    bytes_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return true;
  }

  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Shared by decompressing and testing, which differ in the sink. The control and the borrowed file
// are declared before the source that uses them, so they are destroyed after it.
int restoreFd(int archive_fd, ByteSink& sink, const zep_options* options, zep_archive_info* info) {
  const RunControl control(options);
  BorrowedFile archive(archive_fd);
  FileSource source(archive.file(), control.options.cancel);
  Restore done;
  // knownLength is worked out before restoreFrom begins, while the descriptor still stands at the
  // archive's start; after some reading it would give too short a length. With no bound, tooLong
  // cannot be set.
  const Result result = restoreFrom(source, sink, control, knownLength(archive_fd), false, 0, done);
  // A size above 0 shows that the header, tree and length checks passed. The caller thus gets the
  // figures even if the limit or the decoding then failed, and an untouched struct otherwise.
  if (info != nullptr && done.info.originalSize > 0) fillInfo(done.info, *info);
  return codeOf(result, false, done.overLimit);
}

int seriesFd(int archive_fd, ByteSink& sink, const zep_options* options, zep_series* series, zep_archive_end* end) {
  const RunControl control(options);
  BorrowedFile archive(archive_fd);
  FileSource source(archive.file(), control.options.cancel);
  ArchiveSeries found;
  bool overLimit = false;
  const Result result = seriesFrom(source, knownLength(archive_fd), sink, control, found, overLimit);
  if (series != nullptr) fillSeries(found, *series);
  if (end != nullptr) fillEnd(found.archiveBytes, found.lacksLastByte, *end);
  return codeOf(result, false, overLimit);
}

bool seriesArgumentsFit(const zep_series* series, const zep_archive_end* end) {
  return (series == nullptr || sizedAtLeast(series->struct_size, sizeof *series)) &&
         (end == nullptr || sizedAtLeast(end->struct_size, sizeof *end));
}

int restoreSeriesFd(int archive_fd, int output_fd, const zep_options* options, zep_series* series,
                    zep_archive_end* end) {
  if (!seriesArgumentsFit(series, end)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    BorrowedFile output(output_fd);
    FileSink sink(output.file(), optionsOr(options).writeback);
    return seriesFd(archive_fd, sink, options, series, end);
  });
}

int testSeriesFd(int archive_fd, const zep_options* options, zep_series* series, zep_archive_end* end) {
  if (!seriesArgumentsFit(series, end)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    DiscardingSink sink;
    return seriesFd(archive_fd, sink, options, series, end);
  });
}

int restoreBufferTo(const void* src, size_t src_size, void* dst, size_t dst_capacity, size_t* restored_size,
                    zep_archive_end* end, const zep_options* options) {
  if ((src == nullptr && src_size != 0) || (dst == nullptr && dst_capacity != 0) || restored_size == nullptr ||
      (end != nullptr && !sizedAtLeast(end->struct_size, sizeof *end))) {
    return ZEP_FAULT_ARGUMENT;
  }
  return guardedCode([&]() -> int {
    const RunControl control(options);
    MemorySource source(std::span(static_cast<const std::uint8_t*>(src), src_size));
    FixedSink sink(dst, dst_capacity);
    Restore done;
    done.findEnd = end != nullptr;
    const Result result =
        restoreFrom(source, sink, control, static_cast<std::int64_t>(src_size), true, dst_capacity, done);
    *restored_size = result || done.tooLong ? static_cast<std::size_t>(done.info.originalSize) : 0;
    if (result && end != nullptr) fillEnd(done.endBytes, done.lacksLastByte, *end);
    return codeOf(result, done.tooLong, done.overLimit);
  });
}

// The largest tree's records in bytes, and the header, before the codes.
constexpr std::size_t FRONT_BOUND = HEADER_BYTES + MAX_TREE_BYTES + 1;

}  // namespace
}  // namespace zep

using namespace zep;

extern "C" {

unsigned zep_version_number(void) { return ZEP_VERSION_NUMBER; }
const char* zep_version_string(void) { return ZEP_VERSION_STRING; }
unsigned zep_usable_cores(void) { return usableCores(); }

size_t zep_compress_bound(size_t input_size) {
  if (input_size < 1 || static_cast<std::uint64_t>(input_size) > static_cast<std::uint64_t>(MAX_INPUT_BYTES)) return 0;
  // Counted in 64 bits: 41 bits a byte overflow a 32-bit size_t from about
  // 105 million bytes on, and the bound itself from about 838 million.
  const std::uint64_t bound = FRONT_BOUND + (static_cast<std::uint64_t>(input_size) * MAX_CODE_BITS + 7) / 8 + 1;
  static_assert(FRONT_BOUND + (static_cast<std::uint64_t>(MAX_INPUT_BYTES) * MAX_CODE_BITS + 7) / 8 + 1 <
                    std::numeric_limits<std::uint64_t>::max(),
                "the bound of the longest input is counted without overflow");
  if (bound > std::numeric_limits<std::size_t>::max()) return 0;
  return static_cast<std::size_t>(bound);
}

int zep_read_info(const void* archive, size_t archive_size, zep_archive_info* info) {
  if ((archive == nullptr && archive_size != 0) || info == nullptr || !sizedAtLeast(info->struct_size, sizeof *info)) {
    return ZEP_FAULT_ARGUMENT;
  }
  return guardedCode([&]() -> int {
    MemorySource source(std::span(static_cast<const std::uint8_t*>(archive), archive_size));
    ArchiveInfo read;
    const Result done = readInfo(source, read, static_cast<std::int64_t>(archive_size));
    // On failure *info is left as the caller passed it.
    if (done) fillInfo(read, *info);
    return faultCode(done);
  });
}

int zep_read_info_fd(int archive_fd, zep_archive_info* info) {
  if (info == nullptr || !sizedAtLeast(info->struct_size, sizeof *info)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    BorrowedFile archive(archive_fd);
    FileSource source(archive.file());
    ArchiveInfo read;
    // From a pipe the length is 0: the header and tree are still checked, the length is not, and
    // archive_bytes is reported as 0.
    const Result done = readInfo(source, read, knownLength(archive_fd));
    if (done) fillInfo(read, *info);
    return faultCode(done);
  });
}

// A null `dst` with capacity 0 is allowed and serves as a size query: the input is counted, the
// call returns ZEP_FAULT_DST_TOO_SMALL, and *archive_size tells the room to bring. After other
// failures *archive_size is 0.
int zep_compress(const void* src, size_t src_size, void* dst, size_t dst_capacity, size_t* archive_size,
                 const zep_options* options) {
  if ((src == nullptr && src_size != 0) || (dst == nullptr && dst_capacity != 0) || archive_size == nullptr) {
    return ZEP_FAULT_ARGUMENT;
  }
  return guardedCode([&]() -> int {
    const RunControl control(options);
    MemorySource source(std::span(static_cast<const std::uint8_t*>(src), src_size));
    FixedSink sink(dst, dst_capacity);
    Compression done;
    const Result result = compressFrom(source, static_cast<std::int64_t>(src_size), control, true, dst_capacity,
                                       [&](std::int64_t) { return &sink; }, done);
    *archive_size = result || done.tooLong ? static_cast<std::size_t>(done.archiveBytes) : 0;
    return codeOf(result, done.tooLong, false);
  });
}

int zep_compress_alloc(const void* src, size_t src_size, void** dst, size_t* archive_size,
                       const zep_options* options) {
  if ((src == nullptr && src_size != 0) || dst == nullptr || archive_size == nullptr) return ZEP_FAULT_ARGUMENT;
  *dst = nullptr;
  *archive_size = 0;
  return guardedCode([&]() -> int {
    const RunControl control(options);
    MemorySource source(std::span(static_cast<const std::uint8_t*>(src), src_size));
    // The room is taken once the archive's length is known, before coding.
    std::unique_ptr<void, decltype(&std::free)> room(nullptr, &std::free);
    std::unique_ptr<FixedSink> sink;
    Compression done;
    const Result result = compressFrom(
        source, static_cast<std::int64_t>(src_size), control, false, 0,
        [&](std::int64_t archiveBytes) -> ByteSink* {
          if (static_cast<std::uint64_t>(archiveBytes) > std::numeric_limits<std::size_t>::max()) return nullptr;
          room.reset(std::malloc(static_cast<std::size_t>(archiveBytes)));
          if (room == nullptr) return nullptr;
          sink.reset(new (std::nothrow) FixedSink(room.get(), static_cast<std::size_t>(archiveBytes)));
          return sink.get();
        },
        done);
    if (!result) return faultCode(result);
    *dst = room.release();
    *archive_size = static_cast<std::size_t>(done.archiveBytes);
    return ZEP_OK;
  });
}

int zep_decompress(const void* src, size_t src_size, void* dst, size_t dst_capacity, size_t* restored_size,
                   const zep_options* options) {
  return restoreBufferTo(src, src_size, dst, dst_capacity, restored_size, nullptr, options);
}

int zep_decompress_ex(const void* src, size_t src_size, void* dst, size_t dst_capacity, size_t* restored_size,
                      zep_archive_end* end, const zep_options* options) {
  return restoreBufferTo(src, src_size, dst, dst_capacity, restored_size, end, options);
}

int zep_decompress_all(const void* src, size_t src_size, void** dst, size_t* restored_size, zep_series* series,
                       const zep_options* options) {
  if ((src == nullptr && src_size != 0) || dst == nullptr || restored_size == nullptr ||
      (series != nullptr && !sizedAtLeast(series->struct_size, sizeof *series))) {
    return ZEP_FAULT_ARGUMENT;
  }
  *dst = nullptr;
  *restored_size = 0;
  return guardedCode([&]() -> int {
    const RunControl control(options);
    MemorySource source(std::span(static_cast<const std::uint8_t*>(src), src_size));
    MallocSink sink;
    ArchiveSeries found;
    bool overLimit = false;
    const Result result = seriesFrom(source, static_cast<std::int64_t>(src_size), sink, control, found, overLimit);
    // Told before the failure return, so the caller learns about the series even though the
    // restored bytes are dropped with `sink`.
    if (series != nullptr) fillSeries(found, *series);
    if (!result) return codeOf(result, false, overLimit);
    *restored_size = sink.size();
    *dst = sink.release();
    // An archive restores one byte at the least: a successful run hands out
    // a buffer, never NULL.
    return ZEP_OK;
  });
}

// For the buffers of zep_compress_alloc and zep_decompress_all; NULL is accepted, as free does
// nothing with it.
void zep_free(void* buffer) { std::free(buffer); }

int zep_compress_fd(int input_fd, int archive_fd, const zep_options* options, zep_archive_info* written) {
  if (written != nullptr && !sizedAtLeast(written->struct_size, sizeof *written)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    bool regular = false;
    std::int64_t length = 0;
    if (platform::regularFileLength(input_fd, regular, length) != 0) return faultCode(ioFailure(errno));
    // A pipe, a socket or a device has no length to count up to and cannot
    // be read a second time: it would pass for an empty file. A directory
    // fails at its first read, with the errno that says what it is.
    if (!regular && !platform::isDirectory(input_fd)) return ZEP_FAULT_NOT_REGULAR_FILE;
    const RunControl control(options);
    BorrowedFile input(input_fd);
    BorrowedFile archive(archive_fd);
    FileSource source(input.file(), control.options.cancel);
    FileSink sink(archive.file(), control.options.writeback);
    Compression done;
    const Result result =
        compressFrom(source, length, control, false, 0, [&](std::int64_t) { return &sink; }, done);
    if (result && written != nullptr) fillInfo(done.info, *written);
    return faultCode(result);
  });
}

int zep_decompress_fd(int archive_fd, int output_fd, const zep_options* options, zep_archive_info* info) {
  if (info != nullptr && !sizedAtLeast(info->struct_size, sizeof *info)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    BorrowedFile output(output_fd);
    // The sink is built before restoreFd makes its RunControl, so a NULL options handle has to be
    // resolved here too.
    FileSink sink(output.file(), optionsOr(options).writeback);
    return restoreFd(archive_fd, sink, options, info);
  });
}

int zep_test_fd(int archive_fd, const zep_options* options, zep_archive_info* info) {
  if (info != nullptr && !sizedAtLeast(info->struct_size, sizeof *info)) return ZEP_FAULT_ARGUMENT;
  return guardedCode([&]() -> int {
    DiscardingSink sink;
    // Takes the same path as zep_decompress_fd, so the size limit, the cancel flag and the
    // progress callback work as they do there.
    return restoreFd(archive_fd, sink, options, info);
  });
}

int zep_decompress_series_fd(int archive_fd, int output_fd, const zep_options* options, zep_series* series) {
  return restoreSeriesFd(archive_fd, output_fd, options, series, nullptr);
}

int zep_test_series_fd(int archive_fd, const zep_options* options, zep_series* series) {
  return testSeriesFd(archive_fd, options, series, nullptr);
}

int zep_decompress_series_fd_ex(int archive_fd, int output_fd, const zep_options* options, zep_series* series,
                                zep_archive_end* end) {
  return restoreSeriesFd(archive_fd, output_fd, options, series, end);
}

int zep_test_series_fd_ex(int archive_fd, const zep_options* options, zep_series* series, zep_archive_end* end) {
  return testSeriesFd(archive_fd, options, series, end);
}

}  // extern "C"
