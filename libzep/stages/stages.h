// SPDX-License-Identifier: MIT
// The stages of libzep as the screen programs run them, one at a time with
// their screens in between: the file a stage reads or writes, what a pass
// tells of its progress, zep-up's compression of one file and zep-down's
// restore of one archive. This folder is all of libzep that zep-up and
// zep-down can name; everything here is declared with the public header's
// types or its own, so the stages' own headers stay out of their reach.
// As in the public calls, a stage returns its faults, memory that runs out
// on any of its threads included (NO_MEMORY), and throws nothing of its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// Faults and results are the library's own vocabulary, shared with the stages.
#include "../format/results.h"

namespace zep {

// One run of bytes among several that are written in one go.
struct BytePiece {
  const std::uint8_t* data;
  std::size_t size;
};

// A File owns a descriptor and closes it when its owner goes; every call
// reports a failure as a Result with its errno, and a write that writes less
// than asked as ENOSPC.
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // open(2) with the given flags, for a descriptor that programs started
  // later do not inherit and whose bytes are never translated
  // (io/platform_file.h).
  static Result open(const std::string& path, int flags, File& opened, mode_t mode = 0666);

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  Result length(std::int64_t& bytes) const;
  Result rewind();
  // Reads until `size` bytes or the end of the file; `got` is the count.
  // A signal that interrupts the wait for bytes (a pipe) is waited through,
  // unless it raised `cancel`: then the read fails with EINTR at once.
  Result read(void* buffer, std::size_t size, std::size_t& got, const std::atomic<bool>* cancel = nullptr);
  Result writeAll(const void* data, std::size_t size);
  // The pieces one after the other, in as few calls as the system allows: a
  // call per piece costs more, above all for pieces that end inside a page.
  // `taken`, when given, is how many pieces went out whole: all of them, or
  // those before the one a failure cut.
  Result writePieces(const BytePiece* pieces, std::size_t count, std::size_t* taken = nullptr);
  Result close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Input bytes between two progress figures, in both coders.
inline constexpr int PROGRESS_INTERVAL = 1024;
// The input block of the plain reader (io/block_reader.h), in bytes.
inline constexpr int INPUT_BLOCK_SIZE = 10000;

// The coding pass's progress points of one stretch of work, as counts: point
// k lies bytesAt(k) input bytes in, where the archive is archiveBytesAt(k)
// long (the header and records, and every whole byte of the bit stream).
// An observer works out from them the figures it shows.
struct CodedPoints {
  std::int64_t firstBytes = 0;     // input bytes at point 0; the points are PROGRESS_INTERVAL apart
  std::int64_t directBytes = 0;    // the header's and the records' whole bytes
  std::uint64_t bitsBefore = 0;    // bits of the stream past directBytes before the stretch
  const std::uint64_t* pointBits = nullptr;  // the stretch's code bits up to each point
  std::size_t count = 0;

  std::int64_t bytesAt(std::size_t k) const { return firstBytes + static_cast<std::int64_t>(k) * PROGRESS_INTERVAL; }
  std::int64_t archiveBytesAt(std::size_t k) const {
    return directBytes + static_cast<std::int64_t>((bitsBefore + pointBits[k]) / 8);
  }
};

// Told how far a run has come, on the calling thread, at the moments a
// progress display may be redrawn (not for every byte). Every figure only
// grows.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // Compressing: input bytes counted so far (first read of the input).
  virtual void counted(std::int64_t bytesCounted) { (void)bytesCounted; }
  // Compressing: input bytes coded so far, and the archive's length up to
  // them (header, records and whole code bytes).
  virtual void coded(std::int64_t bytesCoded, std::int64_t archiveBytes) {
    (void)bytesCoded;
    (void)archiveBytes;
  }
  // Restoring or testing: bytes restored so far.
  virtual void restored(std::int64_t bytesRestored) { (void)bytesRestored; }
};

// The ProgressObserver above, told two moments more, on the calling
// thread like every figure: pieceDone() after each block or chunk of work,
// so that an observer with a pace of its own may look at its clock there and
// a pass never looks at one per figure; codesBegin() when the header and the
// tree records are in the archive (`archiveBytes` long) and the codes follow.
class PassObserver : public ProgressObserver {
 public:
  virtual void pieceDone() {}
  virtual void codesBegin(std::int64_t archiveBytes) { (void)archiveBytes; }
  // The fast coding pass tells its points a stretch at a time; an observer
  // that does not look at them as a whole hears each one.
  virtual void codedPoints(const CodedPoints& points) {
    for (std::size_t k = 0; k < points.count; ++k) coded(points.bytesAt(k), points.archiveBytesAt(k));
  }
};

// INPUT_TOO_LONG for an input whose counts would not fit the 32-bit weights,
// INPUT_EMPTY for none at all.
Fault checkInputLength(std::int64_t length);

// Where the archive goes, asked once the codes are known, with the archive's
// length to come; nothing to stop with the fault it returns.
using OpenArchiveFile = std::function<Result(std::int64_t archiveBytes, File*& archive)>;

struct CodeBook;

// zep-up's compression of one file: counting, the tree and the codes, then
// the archive at its planned length.
class FileCompression {
 public:
  FileCompression();
  ~FileCompression();
  FileCompression(const FileCompression&) = delete;
  FileCompression& operator=(const FileCompression&) = delete;

  // The room of the node and code tables, tens of kilobytes: on the heap,
  // so that a run holds under a small stack limit. NO_MEMORY when it cannot
  // be had.
  Result takeRoom();
  // Counting to the complete archive, for an input of `length` bytes (1 or
  // more, within the limit), read at offsets; `archiveLength` is the
  // archive's length. Once, after takeRoom.
  Result compress(File& input, std::int64_t length, PassObserver& observer, const std::atomic<bool>* cancel,
                  const OpenArchiveFile& openArchive, std::int64_t& archiveLength);

 private:
  std::unique_ptr<CodeBook> book_;
};

// zep-down's restore of one archive file, a step at a time: each step is
// checked before the next may rely on it.
class FileRestore {
 public:
  // For the archive open as `archive`, standing on its first byte.
  FileRestore(File& archive, const std::atomic<bool>* cancel);
  ~FileRestore();
  FileRestore(const FileRestore&) = delete;
  FileRestore& operator=(const FileRestore&) = delete;

  // The room of the input block and the decode tree, kilobytes: on the
  // heap. NO_MEMORY when it cannot be had.
  Result takeRoom();
  // The 8 header bytes, checked. After takeRoom.
  Result readHeader();
  // The tree records, checked. After readHeader.
  Result readCheckedTree();
  // Whether a file of `archiveBytes` bytes can hold the records and a code
  // for every byte the header announces (CUT_OFF when not), so that a file
  // too short for what it announces is refused before room for the restored
  // bytes is taken and before a code is decoded. After readCheckedTree.
  Result checkLength(std::int64_t archiveBytes) const;
  // What the header and the records say; after readCheckedTree.
  ArchiveInfo info() const;
  // The codes into `restored`, whose disk writes are started as it grows
  // (it is to be synced), finding where the archive ends: `archiveBytes` is
  // its length, header included. On a fault some bytes may have gone out.
  Result decodeToEnd(File& restored, PassObserver& observer, std::int64_t& archiveBytes);
  // After decodeToEnd: the file ends right after the last code, without the
  // whole completion byte that should follow it. Restored all the same.
  bool lacksLastByte() const;

 private:
  struct Reading;
  File& archive_;
  const std::atomic<bool>* cancel_;
  std::unique_ptr<Reading> reading_;
};

}  // namespace zep
