// A file the run owns: opened by name, read and written whole, closed when
// its owner goes. Every failing call ends the run with the message for its
// errno; a write that writes less than asked is "Disk full".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zep {

class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static File openForReading(const std::string& path);
  // open(2) with the given flags; ends the run on failure.
  static File open(const std::string& path, int flags, mode_t mode = 0666);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  std::int64_t length() const;
  void rewind();
  // Reads until `size` bytes or the end of the file; returns the count.
  std::size_t read(void* buffer, std::size_t size);
  void writeAll(const void* data, std::size_t size);
  void close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Where the input block reader takes its bytes from: a file, or memory (for
// tests and fuzzing).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `size` bytes; fewer only at the end of the data.
  virtual std::size_t readSome(std::uint8_t* buffer, std::size_t size) = 0;
  virtual void rewind() = 0;
};

// Where the output block writer puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void writeAll(const std::uint8_t* data, std::size_t size) = 0;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(File& file) : file_(file) {}
  std::size_t readSome(std::uint8_t* buffer, std::size_t size) override { return file_.read(buffer, size); }
  void rewind() override { file_.rewind(); }

 private:
  File& file_;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  void writeAll(const std::uint8_t* data, std::size_t size) override { file_.writeAll(data, size); }

 private:
  File& file_;
};

}  // namespace zep
