// SPDX-License-Identifier: MIT
// The code page 437 glyph table. Each entry is the glyph's UTF-8 text;
// the string literals keep their lengths, so no entry needs a terminator.
#include "shared/console/cp437.h"

#include <array>

namespace zep {
namespace {

// Translates between code page 437 bytes and UTF-8 through one table indexed by the byte value.
// Going to UTF-8 is a direct lookup; coming back, the code point is encoded as UTF-8 and the upper
// half is searched for the same bytes. The order of the entries is therefore the mapping itself:
// moving one changes both directions.
constexpr std::array<std::string_view, 256> GLYPHS = {
    " ", "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0", "\xe2\x80\xa2", "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82", "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc",  // 0x00
    "\xe2\x96\xba", "\xe2\x97\x84", "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6", "\xc2\xa7", "\xe2\x96\xac", "\xe2\x86\xa8", "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94", "\xe2\x96\xb2", "\xe2\x96\xbc",  // 0x10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 0x20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 0x30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 0x40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 0x50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 0x60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "\xe2\x8c\x82",  // 0x70
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7", "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",  // 0x80
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9", "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",  // 0x90
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba", "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",  // 0xA0
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96", "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",  // 0xB0
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f", "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",  // 0xC0
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab", "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",  // 0xD0
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84", "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",  // 0xE0
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88", "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",  // 0xF0
};
static_assert(GLYPHS.size() == 256, "one glyph per byte value");

}  // namespace

// The index needs no check, since a std::uint8_t cannot exceed 255. The view points into a string
// literal and stays valid for the whole run.
std::string_view cp437Glyph(std::uint8_t code) { return GLYPHS[code]; }

std::optional<std::uint8_t> cp437UpperByte(char32_t codePoint) {
  // The glyphs above are all below U+10000, so three UTF-8 bytes suffice.
  if (codePoint < 0x80 || codePoint > 0xFFFF) return std::nullopt;
  char utf8[3];
  std::size_t length = 0;
  // Two bytes hold 11 bits: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9, which is the entry at
  // 0x82.
  if (codePoint < 0x800) {
    utf8[length++] = static_cast<char>(0xC0 | (codePoint >> 6));
  } else {
    // Three bytes hold 16 bits, split 4, 6 and 6: U+2502 gives E2 94 82, found at 0xB3.
    utf8[length++] = static_cast<char>(0xE0 | (codePoint >> 12));
    utf8[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  }
  utf8[length++] = static_cast<char>(0x80 | (codePoint & 0x3F));
  const std::string_view wanted(utf8, length);
  // Starting at 0x80 leaves out glyphs that only the lower half has: U+00A7 is drawn for byte 0x15
  // but yields nothing here. The match is exact, so the micro sign U+00B5 gives 0xE6 while the
  // Greek letter U+03BC gives nothing.
  for (std::size_t code = 0x80; code < GLYPHS.size(); ++code) {
    if (GLYPHS[code] == wanted) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

std::string utf8FromCp437(std::string_view text) {
  std::string utf8;
  // A lower bound only, as a byte from 0x80 up grows to two or three: 63 61 66 82 becomes 63 61 66
  // C3 A9.
  utf8.reserve(text.size());
  for (char c : text) {
    // Where char is signed, 0x82 would be negative and pass the test below as ASCII without this
    // cast.
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x80) {
      // Copied rather than looked up, because the table holds pictures for control codes: a tab
      // would turn into the circle glyph at 0x09.
      utf8 += c;
    } else {
      utf8 += cp437Glyph(code);
    }
  }
  return utf8;
}

}  // namespace zep
