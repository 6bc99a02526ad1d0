// SPDX-License-Identifier: MIT
// Reading an SVG screen picture back into its cells. The picture is read by
// its elements' attributes alone, so the order, grouping and run lengths
// the drawing chooses do not matter, only what each cell ends up showing.
#include "tests/support/screen_picture.h"

#include <map>
#include <regex>
#include <sstream>

namespace zep::test {
namespace {

// The entities a text element may hold; a bare '&' is an error.
bool unescape(const std::string& text, std::string& out) {
  static const std::map<std::string, char> ENTITIES = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    // For "a&lt;b" the '&' is at 1 and the ';' at 4, so the four characters "&lt;" are looked up
    // and i moves to the ';', which the loop's own step then passes.
    const std::size_t end = text.find(';', i);
    if (end == std::string::npos) return false;
    const auto entity = ENTITIES.find(text.substr(i, end - i + 1));
    if (entity == ENTITIES.end()) return false;
    out += entity->second;
    i = end;
  }
  return true;
}

std::vector<std::string> codePoints(const std::string& text) {
  std::vector<std::string> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length: 0x41 stands by itself, while 0xE2, as in a box-drawing
    // glyph, takes two more bytes with it.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    points.push_back(text.substr(i, length));
    i += length;
  }
  return points;
}

int count(const std::string& text, const std::string& part) {
  int found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

}  // namespace

// The fills are collected first, because rectangles and texts name their colours only by class.
// Both later passes look elements up by pattern, place them by dividing pixels by the cell size,
// and write into cells that start out empty.
ScreenPicture readScreenPicture(const std::string& svg, int rows, int columns, int cellWidth, int cellHeight) {
  ScreenPicture picture;
  picture.rows = rows;
  picture.columns = columns;
  picture.cells.resize(static_cast<std::size_t>(rows * columns));
  // Only the first fault is kept, and reading goes on after it, so a caller has to look at the
  // error before relying on the cells.
  auto fail = [&](const std::string& why) {
    if (picture.error.empty()) picture.error = why;
  };

  std::map<std::string, std::string> fills;
  static const std::regex FILL(R"(\.([fb]\d+)\{fill:(#[0-9a-f]{6})\})");
  for (std::sregex_iterator it(svg.begin(), svg.end(), FILL), end; it != end; ++it) fills[(*it)[1]] = (*it)[2];
  picture.blinkAnimated = svg.find(".blink{animation:blink ") != std::string::npos &&
                          svg.find("@keyframes blink{50%{opacity:0}}") != std::string::npos;
  // A class without a fill is recorded as a fault and gives "", the same value a cell has where
  // nothing is drawn.
  auto fillOf = [&](const std::string& name) {
    const auto fill = fills.find(name);
    if (fill == fills.end()) fail("no fill for class " + name);
    return fill == fills.end() ? std::string() : fill->second;
  };
  auto inGrid = [&](int row, int column) { return row >= 1 && row <= rows && column >= 1 && column <= columns; };

  static const std::regex RECT(
      R"re(<rect class="([fb]\d+)( blink)?" x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)"/>)re");
  // The pattern passes over a rectangle written in any other form without a word; counting the
  // matches lets the check after the loop notice it.
  int rects = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), RECT), end; it != end; ++it, ++rects) {
    const std::smatch& m = *it;
    const int x = std::stoi(m[3]), y = std::stoi(m[4]), width = std::stoi(m[5]), height = std::stoi(m[6]);
    if (m[1].str()[0] == 'f') {  // the cursor's underline
      // Only x has to lie on a cell's edge. The division drops the underline's offset within its
      // row: with cells 16 high, y = 30 gives 30 / 16 + 1 = row 2.
      const int row = y / cellHeight + 1, column = x / cellWidth + 1;
      if (!inGrid(row, column) || x % cellWidth != 0 || width != cellWidth) fail("cursor off the grid: " + m.str());
      if (picture.cursor) fail("a second cursor: " + m.str());
      picture.cursor = PictureCursor{row, column, fillOf(m[1])};
      continue;
    }
    if (x % cellWidth != 0 || y % cellHeight != 0 || width % cellWidth != 0 || height != cellHeight) {
      fail("background off the cells: " + m.str());
      continue;
    }
    const int row = y / cellHeight + 1;
    // One rectangle may cover a run of cells. With cells 8 wide, x = 16 and width = 24 fill
    // columns 16 / 8 + 1 = 3 to 40 / 8 = 5.
    for (int column = x / cellWidth + 1; column <= (x + width) / cellWidth; ++column) {
      if (!inGrid(row, column)) {
        fail("background outside the grid: " + m.str());
        break;
      }
      // A later rectangle replaces the colour of an earlier one, as SVG paints in document order.
      picture.at(row, column).background = fillOf(m[1]);
    }
  }
  if (rects != count(svg, "<rect")) fail("a rectangle that could not be read");

  // The x attribute is a list holding one place for each glyph, so a single element can carry a
  // run of text.
  static const std::regex TEXT(R"re(<text class="(f\d+)( blink)?" x="([\d ]+)" y="(\d+)">([^<]*)</text>)re");
  int texts = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), TEXT), end; it != end; ++it, ++texts) {
    const std::smatch& m = *it;
    std::string content;
    if (!unescape(m[5], content)) fail("badly escaped text: " + m.str());
    const std::vector<std::string> glyphs = codePoints(content);
    std::vector<int> xs;
    std::istringstream xList(m[3]);
    for (int x; xList >> x;) xs.push_back(x);
    if (xs.size() != glyphs.size()) fail("glyphs and places differ in number: " + m.str());
    // SVG's y is the text's baseline, which falls inside the cell rather than on its top edge, so
    // it is divided without an alignment check.
    const int row = std::stoi(m[4]) / cellHeight + 1;
    // Stopping at the shorter of the two lists keeps both indexes valid after a mismatch has been
    // recorded.
    for (std::size_t i = 0; i < xs.size() && i < glyphs.size(); ++i) {
      const int column = xs[i] / cellWidth + 1;
      if (xs[i] % cellWidth != 0 || !inGrid(row, column)) {
        fail("glyph off the cells: " + m.str());
        continue;
      }
      PictureCell& cell = picture.at(row, column);
      if (!cell.glyph.empty()) fail("two glyphs in one cell: " + m.str());
      cell.glyph = glyphs[i];
      cell.foreground = fillOf(m[1]);
      cell.blink = m[2].matched;
    }
  }
  if (texts != count(svg, "<text")) fail("a text element that could not be read");
  return picture;
}

std::string pictureDifferences(const ScreenPicture& seen, const ScreenPicture& expected) {
  std::ostringstream out;
  int shown = 0;
  auto describe = [](const PictureCell& cell) {
    return "'" + cell.glyph + "' " + (cell.foreground.empty() ? "-" : cell.foreground) + " on " +
           (cell.background.empty() ? "-" : cell.background) + (cell.blink ? " blinking" : "");
  };
  if (!seen.error.empty()) out << "unreadable: " << seen.error << "\n";
  for (int row = 1; row <= expected.rows && row <= seen.rows; ++row) {
    for (int column = 1; column <= expected.columns && column <= seen.columns; ++column) {
      if (seen.at(row, column) == expected.at(row, column)) continue;
      // Cells past the fifth are still counted, though not described: seven differing cells give
      // five lines and "2 more cells differ".
      if (++shown > 5) continue;
      out << "row " << row << " column " << column << ": " << describe(seen.at(row, column)) << ", not "
          << describe(expected.at(row, column)) << "\n";
    }
  }
  if (shown > 5) out << (shown - 5) << " more cells differ\n";
  if (seen.cursor != expected.cursor) out << "the cursor differs\n";
  if (seen.blinkAnimated != expected.blinkAnimated) out << "the blink animation differs\n";
  return out.str();
}

}  // namespace zep::test
