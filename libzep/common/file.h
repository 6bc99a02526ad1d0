// SPDX-License-Identifier: MIT
// The streams of bytes the coders read and write, and those over a File
// (common/file_handle.h, which the stage facade names: the programs hold
// files too). The coders read through a ByteSource and write through a
// ByteSink, which keep the first failure and take or give no more bytes
// after it, so that a coding loop needs no test per byte: it looks at the
// failure once per block. A source or a sink throws nothing: one that runs
// out of memory (a sink in memory that cannot grow) fails with ENOMEM, which
// the run ends with as running out of memory, on whichever thread it was.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "common/writeback.h"
#include "common/results.h"
#include "common/file_handle.h"

namespace zep {

// A failed read, write or system call as a run's result.
inline Result ioFailure(int error) { return error == ENOMEM ? Result{Fault::NO_MEMORY, 0} : Result{Fault::IO, error}; }

// Where the coders take their input from: a file, or memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `size` bytes; fewer only at the end of the data or after a
  // failure, and none at all once one has happened.
  std::size_t readSome(std::uint8_t* buffer, std::size_t size) {
    if (error_ != 0) return 0;
    std::size_t got = 0;
    error_ = take(buffer, size, got);
    return got;
  }
  void rewind() {
    if (error_ == 0) error_ = restart();
  }
  // Reads exactly `size` bytes at `offset`, from any thread and apart from
  // readSome's position; returns 0 or an errno (EIO when the data ends
  // before them: the passes must see exactly the bytes they counted).
  virtual int readAt(std::uint8_t* buffer, std::size_t size, std::int64_t offset) const = 0;
  // The errno of the first failure, or 0.
  int error() const { return error_; }

 protected:
  // Returns 0 or an errno.
  virtual int take(std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
  virtual int restart() = 0;

 private:
  int error_ = 0;
};

// Where the coders put their output.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all `size` bytes, or fails; after a failure every write is dropped.
  void writeAll(const std::uint8_t* data, std::size_t size) {
    if (error_ == 0) error_ = put(data, size);
  }
  // The same as writeAll of each piece in turn; `taken`, when given, is how
  // many of the pieces went out whole (all but after a failure).
  void writePieces(const BytePiece* pieces, std::size_t count, std::size_t* taken = nullptr) {
    std::size_t whole = 0;
    if (error_ == 0) error_ = putPieces(pieces, count, whole);
    if (taken != nullptr) *taken = whole;
  }
  // The errno of the first failure, or 0.
  int error() const { return error_; }
  // Told, before the first write, how many bytes will come in all (at the
  // most), so that a sink in memory can take its room once instead of
  // growing into it.
  virtual void expect(std::size_t total) { (void)total; }

 protected:
  // Returns 0 or an errno.
  virtual int put(const std::uint8_t* data, std::size_t size) = 0;
  virtual int putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) {
    for (taken = 0; taken < count; ++taken) {
      if (const int error = put(pieces[taken].data, pieces[taken].size); error != 0) return error;
    }
    return 0;
  }

 private:
  int error_ = 0;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(File& file, const std::atomic<bool>* cancel = nullptr) : file_(file), cancel_(cancel) {}
  int readAt(std::uint8_t* buffer, std::size_t size, std::int64_t offset) const override;

 protected:
  int take(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    return file_.read(buffer, size, got, cancel_).error;
  }
  int restart() override { return file_.rewind().error; }

 private:
  File& file_;
  const std::atomic<bool>* cancel_;
};

// Writes through to the file from its present position; with
// `startWriteback`, the file's disk writes are started as it grows
// (io/writeback.h), for a file that will be synced.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(File& file, bool startWriteback = false)
      : file_(file), writeback_(startWriteback ? file.fd() : -1) {}
  // What became of the writeback starts (none unless asked for).
  const WritebackStarter& writeback() const { return writeback_; }

 protected:
  int put(const std::uint8_t* data, std::size_t size) override;
  int putPieces(const BytePiece* pieces, std::size_t count, std::size_t& taken) override;

 private:
  int wrote(const Result& result, std::size_t size);

  File& file_;
  WritebackStarter writeback_;
  std::int64_t written_ = 0;
};

}  // namespace zep
