// SPDX-License-Identifier: MIT
// The rows of the usage screen. Their lengths and colours are fixed; the
// static_asserts hold every text to its length.
#include "decompressor/usage_screen.h"

#include <string>
#include <string_view>

namespace zep {
namespace {

// Text here is held as single bytes, so size() counts screen columns: 4 for the opening, 72 for
// this message and 2 for the closing make the asserted 78.
constexpr std::string_view MESSAGE = "ZeP-Down Requires A Filename With The .ZEP Extension On The Command Line";
// A hex escape takes in every hex digit after it; the blank that follows ends this one.
constexpr std::string_view MESSAGE_OPEN = "  \xAE ";   // two blanks, «, one blank
constexpr std::string_view MESSAGE_CLOSE = " \xAF";    // one blank, »
static_assert(MESSAGE_OPEN.size() + MESSAGE.size() + MESSAGE_CLOSE.size() == 78);

// Z, E and P side by side, each five columns wide, in single-line box
// characters of code page 437:
//   ───┐ ┌─── ┌───┐
//     ┌┘ ├──  ├───┘
//   ──┴─ └─── │
constexpr std::string_view LOGO_TOP = "\xC4\xC4\xC4\xBF \xDA\xC4\xC4\xC4 \xDA\xC4\xC4\xC4\xBF";
// Starts two columns into the Z, so it is painted after 33 blanks where the other logo rows have
// 31: 33 + 13 and 31 + 15 both end at column 46.
constexpr std::string_view LOGO_MIDDLE = "\xDA\xD9 \xC3\xC4\xC4  \xC3\xC4\xC4\xC4\xD9";
constexpr std::string_view LOGO_BOTTOM = "\xC4\xC4\xC1\xC4 \xC0\xC4\xC4\xC4 \xB3";
static_assert(LOGO_TOP.size() == 15 && LOGO_MIDDLE.size() == 13 && LOGO_BOTTOM.size() == 11);

constexpr std::string_view SIGNATURE_NAME = "ZeP-Down, by the ZeP makers";
constexpr std::string_view SIGNATURE_YEAR = "'26";
static_assert(SIGNATURE_NAME.size() <= 29 && SIGNATURE_YEAR.size() == 3);

constexpr std::string_view NOTICE_1 = "ZeP-Down restores, byte for byte, a file that ZeP-Up packed in an archive.";
constexpr std::string_view NOTICE_2 = "Start it with the archive's name on the command line. ";
constexpr std::string_view NOTICE_2_MARK = "-->";
constexpr std::string_view NOTICE_2_END = " For example:";
constexpr std::string_view NOTICE_3_COMMAND = "C:\\> ZEP-DOWN C:\\DOC\\README.ZEP";
constexpr std::string_view NOTICE_3 = "restores the file and asks you for the name";
constexpr std::string_view NOTICE_4 = "it had before: type it, press Enter";
// The 3, 5 and 22 in these asserts are the indents paintDecompressorUsage passes to blanks();
// change both places together.
static_assert(3 + NOTICE_1.size() == 77);
static_assert(5 + NOTICE_2.size() == 59 && NOTICE_2.back() == ' ');
static_assert(NOTICE_2_MARK.size() == 3 && NOTICE_2_END.size() == 13);
// The command fills its 31 cells to the last one.
static_assert(NOTICE_3_COMMAND.size() == 31 && NOTICE_3_COMMAND.back() != ' ' && NOTICE_3.size() == 43);
static_assert(22 + NOTICE_4.size() == 57);

// The parentheses matter: with braces, the count would be taken as a character of the string.
std::string blanks(std::size_t count) { return std::string(count, ' '); }

}  // namespace

// Rows are built left to right: a write with false leaves the row open for the next colour, one
// with true ends it.
void paintDecompressorUsage(Console& console) {
  console.setColor(4);
  console.writeText("", true);
  console.writeText(MESSAGE_OPEN, false);
  console.setColor(1);
  console.writeText(MESSAGE, false);
  console.setColor(4);
  console.writeText(MESSAGE_CLOSE, true);
  console.writeText("", true);

  console.setColor(8);
  // The string_view is copied into a std::string because the two have no operator+ before C++26.
  console.writeText(blanks(31) + std::string(LOGO_TOP), true);
  console.writeText(blanks(33) + std::string(LOGO_MIDDLE), true);
  console.writeText(blanks(31) + std::string(LOGO_BOTTOM), true);

  console.setColor(15, 7);
  console.writeText(blanks(24) + std::string(SIGNATURE_NAME), true);
  // Centred under the name: columns 37 to 39 below 25 to 51.
  console.writeText(blanks(36) + std::string(SIGNATURE_YEAR), true);
  console.writeText("", true);

  console.setColor(14);
  console.writeText(blanks(3) + std::string(NOTICE_1), true);
  console.writeText(blanks(5) + std::string(NOTICE_2), false);
  console.setColor(4);
  console.writeText(NOTICE_2_MARK, false);
  console.setColor(14);
  console.writeText(NOTICE_2_END, true);
  console.setColor(11);
  // The trailing blanks part the command from its explanation: 2 + 31 + 2 + 43 gives 78 columns,
  // as wide as the message row.
  console.writeText(blanks(2) + std::string(NOTICE_3_COMMAND) + blanks(2), false);
  console.setColor(14);
  console.writeText(NOTICE_3, true);
  console.writeText(blanks(22) + std::string(NOTICE_4), true);
}

}  // namespace zep
