// SPDX-License-Identifier: MIT
// The rows of zep-up's usage screen. Their lengths and colours are fixed;
// the static_asserts hold every text to its length.
#include "compressor/usage_screen.h"

#include <string>
#include <string_view>

namespace zep {
namespace {

constexpr int SCREEN_COLUMNS = 80;
// Rows 1 to 6 and 9 to 11 stay empty.
constexpr int ROWS_ABOVE_TITLE = 6;
constexpr int ROWS_ABOVE_BOX = 3;

constexpr std::string_view TITLE_NAME = "ZeP ";
constexpr std::string_view TITLE_VERSION = "Version 2.o";
constexpr std::size_t TITLE_INDENT = 31;
constexpr std::string_view SUBTITLE = "File Compression Utility";
constexpr std::size_t SUBTITLE_INDENT = 27;
static_assert(TITLE_INDENT + TITLE_NAME.size() + TITLE_VERSION.size() == 46);
static_assert(SUBTITLE_INDENT + SUBTITLE.size() == 51);

// The box, in double vertical and single horizontal lines of code page 437:
// ╓ ─ ╖ on top, ║ at the sides, ╙ ─ ╜ at the bottom; 80 cells wide.
constexpr char BOX_HORIZONTAL = '\xC4';
constexpr std::string_view BOX_TOP_LEFT = "\xD6";
constexpr std::string_view BOX_TOP_RIGHT = "\xB7";
constexpr std::string_view BOX_SIDE = "\xBA";
constexpr std::string_view BOX_BOTTOM_LEFT = "\xD3";
constexpr std::string_view BOX_BOTTOM_RIGHT = "\xBD";
constexpr std::size_t BOX_INSIDE = SCREEN_COLUMNS - 2;

constexpr std::string_view STRUCTURE_LABEL = " Command Line Structure:";
constexpr std::string_view COMMAND = "C:\\> ZEP-UP <File2Zep>";
constexpr std::size_t COMMAND_INDENT = 26;
static_assert(STRUCTURE_LABEL.size() + 54 == BOX_INSIDE);
static_assert(COMMAND_INDENT + COMMAND.size() + 30 == BOX_INSIDE);

std::string blanks(std::size_t count) { return std::string(count, ' '); }

std::string boxRow(std::string_view left, std::string_view inside, std::string_view right) {
  return std::string(left) + std::string(inside) + blanks(BOX_INSIDE - inside.size()) + std::string(right);
}

}  // namespace

void paintCompressorUsage(Console& console) {
  const std::string boxLine(BOX_INSIDE, BOX_HORIZONTAL);
  console.setColor(8);
  for (int row = 0; row < ROWS_ABOVE_TITLE; ++row) console.writeText("", true);
  console.writeText(blanks(TITLE_INDENT) + std::string(TITLE_NAME), false);
  console.setColor(1);
  console.writeText(TITLE_VERSION, true);
  console.setColor(9);
  console.writeText(blanks(SUBTITLE_INDENT) + std::string(SUBTITLE), true);
  for (int row = 0; row < ROWS_ABOVE_BOX; ++row) console.writeText("", true);
  console.setColor(8);
  console.writeText(std::string(BOX_TOP_LEFT) + boxLine + std::string(BOX_TOP_RIGHT), true);
  console.writeText(boxRow(BOX_SIDE, STRUCTURE_LABEL, BOX_SIDE), true);
  console.writeText(boxRow(BOX_SIDE, blanks(COMMAND_INDENT) + std::string(COMMAND), BOX_SIDE), true);
  console.writeText(std::string(BOX_BOTTOM_LEFT) + boxLine + std::string(BOX_BOTTOM_RIGHT), true);
}

}  // namespace zep
