// SPDX-License-Identifier: MIT
// The editing of one typed line at the keyboard: each key byte as the
// terminal sends it in raw mode changes the line and its echo on the screen
// model. Knows nothing of file descriptors, so it can be fed keys directly.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/console/screen.h"

namespace zep {

class LineEditor {
 public:
  // The longest line kept; further characters are not taken. The answer is
  // a file name, and no path name the system takes is longer: PATH_MAX
  // counts the NUL byte that ends it.
  static constexpr std::size_t LONGEST_LINE = PATH_MAX - 1;

  // Echoes at the screen's cursor in its current colours.
  explicit LineEditor(Screen& screen) : screen_(screen) {}

  // One byte of keyboard input. Returns true when it was Enter: the line is
  // complete (the row change after it is left to the caller).
  bool feed(std::uint8_t byte);

  // The line as typed so far, in code page 437.
  const std::string& line() const { return line_; }

 private:
  void insert(std::uint8_t code, std::uint8_t echo);
  void rubOut();
  void takeUtf8(std::uint8_t byte);

  // Keys that arrive as several bytes: an escape sequence (cursor keys,
  // function keys), which is skipped whole, or a UTF-8 character.
  enum class Pending { None, Escape, ControlSequence, SingleShift, Utf8 };

  Screen& screen_;
  std::string line_;
  Pending pending_ = Pending::None;
  char32_t codePoint_ = 0;
  int continuationBytes_ = 0;
  char32_t smallestCodePoint_ = 0;  // below it the encoding was overlong
};

}  // namespace zep
