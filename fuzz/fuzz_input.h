// SPDX-License-Identifier: MIT
// What the structured fuzz targets share: the check that stops the fuzzer,
// and the input read as a series of choices, so that the fuzzer's mutations
// change the steps taken rather than bytes that the first check would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zep::fuzz {

// The failed check's line goes to standard error first: the optimised
// build's stack trace does not always show it.
inline void require(bool condition, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s:%u\n", file, line);
  __builtin_trap();
}

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  // The next byte; 0 once the input is used up, so every input ends.
  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
  // One of `count` (at least 1) choices.
  std::size_t choice(std::size_t count) { return byte() % count; }
  // Up to `longest` raw bytes, their count taken first.
  std::string bytes(std::size_t longest) {
    std::string taken;
    for (std::size_t n = choice(longest + 1); n > 0 && !empty(); --n) taken += static_cast<char>(byte());
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace zep::fuzz
