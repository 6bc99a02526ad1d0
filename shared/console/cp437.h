// Code page 437: the glyph of every byte as UTF-8, for drawing the screen on
// a terminal that speaks Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace zep {

// The UTF-8 encoding of the glyph of code page 437 byte `code` (1 to 3 bytes).
// Byte 0 is drawn as a blank, as the text console shows it.
std::string_view cp437Glyph(std::uint8_t code);

}  // namespace zep
