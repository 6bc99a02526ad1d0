// SPDX-License-Identifier: MIT
// Keys of the line editor: printable characters, Backspace/DEL, Ctrl+U,
// Ctrl+W and Enter; escape sequences skipped; UTF-8 mapped to code page 437.
#include "shared/console/line_editor.h"

#include "shared/console/cp437.h"

namespace zep {
namespace {

constexpr std::uint8_t ESCAPE = 0x1B;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t DELETE = 0x7F;
constexpr std::uint8_t KILL_LINE = 0x15;  // Ctrl+U
constexpr std::uint8_t KILL_WORD = 0x17;  // Ctrl+W
constexpr std::uint8_t TAB = 0x09;

}  // namespace

void LineEditor::insert(std::uint8_t code, std::uint8_t echo) {
  if (line_.size() >= LONGEST_LINE) return;
  line_ += static_cast<char>(code);
  screen_.putCharacter(echo);
}

void LineEditor::rubOut() {
  if (line_.empty()) return;
  line_.pop_back();
  // The cell before the cursor holds the last echoed character, also when
  // the echo wrapped onto the next row or scrolled the screen.
  int row = screen_.rawRow();
  int column = screen_.rawColumn() - 1;
  if (column < 1) {
    column = SCREEN_COLUMNS;
    --row;
  }
  if (row < 1) return;  // cannot happen: the echo started below row 0
  screen_.moveCursor(row, column);
  screen_.putCharacter(' ');
  screen_.moveCursor(row, column);
}

void LineEditor::takeUtf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // A broken character: forget it and read this byte afresh.
    pending_ = Pending::None;
    feed(byte);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  if (--continuationBytes_ > 0) return;
  pending_ = Pending::None;
  if (codePoint_ < smallestCodePoint_) return;
  // Characters without a place in the code page are not taken.
  if (const std::optional<std::uint8_t> code = cp437UpperByte(codePoint_)) insert(*code, *code);
}

bool LineEditor::feed(std::uint8_t byte) {
  switch (pending_) {
    case Pending::Escape:
      if (byte == '[') {
        pending_ = Pending::ControlSequence;
        return false;
      }
      if (byte == 'O') {
        pending_ = Pending::SingleShift;
        return false;
      }
      // Escape then a key (Alt+key): the key alone counts.
      pending_ = Pending::None;
      return feed(byte);
    case Pending::ControlSequence:
      // Parameter and intermediate bytes go on; a final byte ends it.
      if (byte >= 0x40 && byte <= 0x7E) pending_ = Pending::None;
      if (byte < 0x20) {
        pending_ = Pending::None;
        return feed(byte);
      }
      return false;
    case Pending::SingleShift:
      pending_ = Pending::None;
      return false;
    case Pending::Utf8:
      takeUtf8(byte);
      return false;
    case Pending::None:
      break;
  }

  if (byte == '\r' || byte == '\n') return true;
  if (byte >= 0x20 && byte < DELETE) {
    insert(byte, byte);
  } else if (byte == TAB) {
    insert(byte, ' ');
  } else if (byte == BACKSPACE || byte == DELETE) {
    rubOut();
  } else if (byte == KILL_LINE) {
    while (!line_.empty()) rubOut();
  } else if (byte == KILL_WORD) {
    while (!line_.empty() && (line_.back() == ' ' || line_.back() == '\t')) rubOut();
    while (!line_.empty() && line_.back() != ' ' && line_.back() != '\t') rubOut();
  } else if (byte == ESCAPE) {
    pending_ = Pending::Escape;
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    pending_ = Pending::Utf8;
    continuationBytes_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    smallestCodePoint_ = byte >= 0xF0 ? 0x10000 : byte >= 0xE0 ? 0x800 : 0x80;
    codePoint_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
  }
  // Other control keys and stray bytes do nothing.
  return false;
}

}  // namespace zep
