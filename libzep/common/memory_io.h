// SPDX-License-Identifier: MIT
// Byte sources and sinks in memory, so that the coders can run without files
// (the buffer calls of the library, tests, fuzzing).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/file.h"

namespace zep {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
  int readAt(std::uint8_t* buffer, std::size_t size, std::int64_t offset) const override {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > data_.size() || size > data_.size() - static_cast<std::size_t>(offset)) {
      return EIO;
    }
    if (size != 0) std::memcpy(buffer, data_.data() + offset, size);
    return 0;
  }

 protected:
  int take(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = std::min(size, data_.size() - position_);
    if (got != 0) std::memcpy(buffer, data_.data() + position_, got);
    position_ += got;
    return 0;
  }
  int restart() override {
    position_ = 0;
    return 0;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  std::vector<std::uint8_t> bytes;

  // Growing by doubling would hold the old bytes and twice as many at once
  // (for 2 GiB restored, over 4 GiB); the room taken once is all it needs.
  void expect(std::size_t total) override { bytes.reserve(bytes.size() + total); }

 protected:
  int put(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return 0;
  }
};

}  // namespace zep
