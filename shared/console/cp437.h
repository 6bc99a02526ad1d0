// SPDX-License-Identifier: MIT
// Code page 437: the glyph of every byte as UTF-8, for drawing the screen on
// a terminal that speaks Unicode, and the way back for typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep {

// The UTF-8 encoding of the glyph of code page 437 byte `code` (1 to 3 bytes).
// Byte 0 is drawn as a blank, as the text console shows it.
std::string_view cp437Glyph(std::uint8_t code);

// The byte 128..255 whose glyph is Unicode code point `codePoint`, if the
// upper half of the code page has it. Typed non-ASCII characters are stored
// this way; the lower half holds control codes, which are never typed text.
std::optional<std::uint8_t> cp437UpperByte(char32_t codePoint);

// Text the line editor stored as code page 437 bytes (so that the screen
// shows what was typed) back in UTF-8, the form file names take here: bytes
// 128..255 become their glyphs, the rest stay.
std::string utf8FromCp437(std::string_view text);

}  // namespace zep
