// Byte sources and sinks in memory, so that the coders can run without files
// (tests, fuzzing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "shared/blockio/file.h"

namespace zep {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t readSome(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, data_.size() - position_);
    if (count != 0) std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    return count;
  }
  void rewind() override { position_ = 0; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  void writeAll(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::vector<std::uint8_t> bytes;
};

}  // namespace zep
