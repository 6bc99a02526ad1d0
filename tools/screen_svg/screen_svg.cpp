// SPDX-License-Identifier: MIT
// The SVG picture of a screen. Backgrounds are drawn as one rectangle per
// run of equal colour on a row, and the text as one element per run of
// cells sharing an attribute, each glyph placed at its own cell's x so the
// grid holds whatever monospace font the viewer picks. The font size makes
// the usual monospace advance (0.6 em) one cell, so box lines join up.
#include "tools/screen_svg/screen_svg.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "shared/console/cp437.h"

namespace zep {
namespace {

constexpr std::array<std::string_view, 16> PALETTE = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};
// The glyph's baseline within its cell.
constexpr int BASELINE = 15;
constexpr std::string_view FONT_SIZE = "16.6px";

void appendEscaped(std::string& out, std::string_view glyph) {
  for (char c : glyph) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

std::string number(int value) { return std::to_string(value); }

// Appends the pieces in order. Building the elements this way rather than
// with chains of operator+ keeps one buffer and no temporaries.
void put(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out.append(piece);
}

void appendBackgrounds(std::string& out, const Screen& screen, int row) {
  int start = 1;
  while (start <= SCREEN_COLUMNS) {
    const int background = screen.cell(row, start).attribute.background();
    int end = start;
    while (end < SCREEN_COLUMNS && screen.cell(row, end + 1).attribute.background() == background) ++end;
    put(out, {"<rect class=\"b", number(background), "\" x=\"", number((start - 1) * SVG_CELL_WIDTH), "\" y=\"",
              number((row - 1) * SVG_CELL_HEIGHT), "\" width=\"", number((end - start + 1) * SVG_CELL_WIDTH),
              "\" height=\"", number(SVG_CELL_HEIGHT), "\"/>\n"});
    start = end + 1;
  }
}

// A blank shows nothing but its background, so blanks split text runs; the
// runs then never need xml:space handling.
bool showsGlyph(const Cell& cell) { return cell.character != ' ' && cell.character != 0; }

void appendText(std::string& out, const Screen& screen, int row) {
  int start = 1;
  while (start <= SCREEN_COLUMNS) {
    const Cell& first = screen.cell(row, start);
    if (!showsGlyph(first)) {
      ++start;
      continue;
    }
    int end = start;
    while (end < SCREEN_COLUMNS && showsGlyph(screen.cell(row, end + 1)) &&
           screen.cell(row, end + 1).attribute == first.attribute) {
      ++end;
    }
    put(out, {"<text class=\"f", number(first.attribute.foreground()), first.attribute.blink() ? " blink" : "",
              "\" x=\""});
    for (int column = start; column <= end; ++column) {
      if (column > start) out += ' ';
      out += number((column - 1) * SVG_CELL_WIDTH);
    }
    put(out, {"\" y=\"", number((row - 1) * SVG_CELL_HEIGHT + BASELINE), "\">"});
    for (int column = start; column <= end; ++column) appendEscaped(out, cp437Glyph(screen.cell(row, column).character));
    out += "</text>\n";
    start = end + 1;
  }
}

// The text cursor: an underline in the colour of its cell, blinking as a
// console cursor does. Past the end of a row it has no cell to stand in.
void appendCursor(std::string& out, const Screen& screen) {
  if (!screen.cursorVisible() || screen.rawColumn() > SCREEN_COLUMNS) return;
  const Attribute attribute = screen.cell(screen.rawRow(), screen.rawColumn()).attribute;
  put(out, {"<rect class=\"f", number(attribute.foreground()), " blink\" x=\"",
            number((screen.rawColumn() - 1) * SVG_CELL_WIDTH), "\" y=\"", number(screen.rawRow() * SVG_CELL_HEIGHT - 3),
            "\" width=\"", number(SVG_CELL_WIDTH), "\" height=\"2\"/>\n"});
}

}  // namespace

std::string renderScreenSvg(const Screen& screen) {
  const int width = SCREEN_COLUMNS * SVG_CELL_WIDTH;
  const int height = SCREEN_ROWS * SVG_CELL_HEIGHT;
  std::string out;
  out.reserve(64 * 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  put(out, {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", number(width), "\" height=\"", number(height),
            "\" viewBox=\"0 0 ", number(width), " ", number(height), "\">\n"});
  out += "<style>\n";
  put(out, {"text{font-family:'DejaVu Sans Mono','Liberation Mono',Consolas,monospace;font-size:", FONT_SIZE, "}\n"});
  for (int colour = 0; colour < 16; ++colour) {
    const std::string_view rgb = PALETTE[static_cast<std::size_t>(colour)];
    put(out, {".f", number(colour), "{fill:", rgb, "}"});
    if (colour < 8) put(out, {".b", number(colour), "{fill:", rgb, "}"});
    out += "\n";
  }
  out += "rect{shape-rendering:crispEdges}\n";
  out += ".blink{animation:blink 1s step-end infinite}\n";
  out += "@keyframes blink{50%{opacity:0}}\n";
  out += "</style>\n";
  for (int row = 1; row <= SCREEN_ROWS; ++row) appendBackgrounds(out, screen, row);
  for (int row = 1; row <= SCREEN_ROWS; ++row) appendText(out, screen, row);
  appendCursor(out, screen);
  out += "</svg>\n";
  return out;
}

}  // namespace zep
