// The progress block and the final report, cell for cell.
#include "compressor/progress_report.h"

#include <limits>

#include "compressor/work_file.h"

namespace zep {

void writeWideNumber(Console& console, std::int64_t value) {
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
    console.writeNumber(static_cast<std::int32_t>(value));
    return;
  }
  // Outside 32 bits only in magnitude; the form is the same.
  const bool negative = value < 0;
  std::string text = std::to_string(value);
  if (negative) text.erase(0, 1);
  console.writeText((negative ? "-" : " ") + text + " ", false);
}

std::int64_t compressionPercent(std::int64_t part, std::int64_t whole) { return 100 - (part * 100) / whole; }

void ProgressReport::showStartLine() {
  console_.setColor(4, 7);
  console_.writeText("", true);
  console_.writeText("Compressing ZEP...", true);
  console_.writeText("", true);
  console_.writeText("", true);
  progressRow_ = static_cast<std::int16_t>(console_.cursorRow() - 2);
}

void ProgressReport::showProgressBlock(std::int64_t bytesDone, std::int64_t after) {
  progressShown_ = true;
  lastBytesDone_ = bytesDone;
  lastAfter_ = after;
  console_.moveCursor(progressRow_, 1);
  console_.setColor(8, 7);
  console_.writeText("Before:", false);
  writeWideNumber(console_, bytesDone);
  writeWideNumber(console_, (bytesDone * 100) / inputLength_);
  console_.writeText("%  ", true);
  console_.writeText("After", false);
  writeWideNumber(console_, after);
  console_.writeText("   ", true);
  console_.writeText("Total Compression:", false);
  writeWideNumber(console_, compressionPercent(after, bytesDone));
  console_.writeText("% ", false);
  if (console_.frameDue()) console_.present();
}

void ProgressReport::showFinalReport(std::int64_t archiveLength) {
  const std::string wipe(16, ' ');
  console_.moveCursor(progressRow_, 1);
  console_.writeText("Before:", false);
  writeWideNumber(console_, inputLength_);
  console_.writeText(wipe, true);
  console_.writeText("After:", false);
  writeWideNumber(console_, archiveLength);
  console_.writeText(wipe, true);
  console_.writeText("Overall Compression:", false);
  writeWideNumber(console_, compressionPercent(archiveLength, inputLength_));
  console_.writeText("%" + wipe, false);
}

std::string baseName(const std::string& inputName) { return inputName.substr(0, inputName.find('.')); }

std::string renameCommand(const std::string& inputName) {
  return std::string("ren ") + WORK_FILE_NAME + " " + baseName(inputName) + ".zep";
}

}  // namespace zep
