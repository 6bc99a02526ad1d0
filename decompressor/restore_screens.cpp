// SPDX-License-Identifier: MIT
// Writing the decoding and finish screens, and the percentage they show.
#include "decompressor/restore_screens.h"

namespace zep {

std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize) {
  return static_cast<std::int32_t>(bytesRestored * 100 / originalSize);
}

StatusPosition showDecodingStart(Console& console) {
  console.setColor(1, 7);
  console.clearScreen();
  console.writeText("Decompressing Zep...", false);
  StatusPosition position;
  position.statusColumn = console.cursorColumn();
  position.statusRow = console.cursorRow();
  console.present();
  return position;
}

void showPercentage(Console& console, const StatusPosition& position, std::int32_t percent) {
  console.moveCursor(position.statusRow, position.statusColumn);
  console.writeNumber(percent);
  console.writeText("%", false);
  // The model is always current; the terminal only sees it at a sensible rate.
  if (console.frameDue()) console.present();
}

void showFinishScreen(Console& console, const StatusPosition& position, bool lacksLastByte) {
  console.moveCursor(position.statusRow, position.statusColumn);
  console.setColor(12);
  console.writeText(" Zep Decompression:", true);
  console.setColor(9);
  console.writeText("FINISHED", true);
  if (lacksLastByte) {
    console.setColor(4);
    console.writeText(LACKS_LAST_BYTE_NOTICE, true);
  }
  console.writeText("", true);
  console.setColor(8);
}

}  // namespace zep
