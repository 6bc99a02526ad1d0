// SPDX-License-Identifier: MIT
// The progress block and the final report, cell for cell.
#include "compressor/progress_report.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace zep {

std::string wideNumberText(std::int64_t value) {
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
    char buffer[12];
    return std::string(buffer, static_cast<std::size_t>(formatNumber(static_cast<std::int32_t>(value), buffer)));
  }
  // Outside 32 bits only in magnitude; the form is the same.
  const bool negative = value < 0;
  std::string text = std::to_string(value);
  if (negative) text.erase(0, 1);
  return (negative ? "-" : " ") + text + " ";
}

void writeWideNumber(Console& console, std::int64_t value) { console.writeText(wideNumberText(value), false); }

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

void ProgressReport::noteProgressBlock(std::int64_t bytesDone, std::int64_t after) {
  progressShown_ = true;
  noted_ = true;
  lastBytesDone_ = bytesDone;
  lastAfter_ = after;
  // Called every PROGRESS_INTERVAL input bytes: no allocation here. The
  // figure is at least 100 - 41 x 100 / 8 and at most 100, well within 32 bits.
  constexpr std::string_view LABEL = "Total Compression:";
  char* row = thirdRow_.data();
  std::copy(LABEL.begin(), LABEL.end(), row);
  const auto figure = static_cast<std::int32_t>(compressionPercent(after, bytesDone));
  std::size_t reach = LABEL.size() + static_cast<std::size_t>(formatNumber(figure, row + LABEL.size()));
  row[reach++] = '%';
  row[reach++] = ' ';
  if (reach > thirdRowReach_) thirdRowReach_ = reach;
}

namespace {

// The cells of "Total Compression:" and the figure as formatNumber writes it
// (sign or blank, digits, blank), and "% ".
std::size_t thirdRowLength(std::int32_t figure) {
  std::size_t digits = 1;
  for (std::int64_t magnitude = figure < 0 ? -std::int64_t{figure} : figure; magnitude >= 10; magnitude /= 10) ++digits;
  return std::string_view("Total Compression:").size() + 1 + digits + 1 + 2;
}

// One more than the longest third row: 18 cells of label, 12 of figure
// (sign, ten digits, blank), 2 of "% ".
constexpr std::size_t THIRD_ROW_ROOM = 33;

}  // namespace

void ProgressReport::noteProgressPoints(const CodedPoints& points) {
  // A noted block stays seen only in the cells of the third row that no
  // later block reaches: for each length of that row, only the latest block
  // of that length can still show. Noting those alone, in their order,
  // leaves what noting every block leaves.
  std::array<std::size_t, THIRD_ROW_ROOM> latestOfLength{};
  std::array<bool, THIRD_ROW_ROOM> seen{};
  for (std::size_t k = 0; k < points.count; ++k) {
    const auto figure = static_cast<std::int32_t>(compressionPercent(points.archiveBytesAt(k), points.bytesAt(k)));
    const std::size_t reach = thirdRowLength(figure);
    latestOfLength[reach] = k;
    seen[reach] = true;
  }
  std::array<std::size_t, THIRD_ROW_ROOM> chosen{};
  std::size_t chosenCount = 0;
  for (std::size_t reach = 0; reach < THIRD_ROW_ROOM; ++reach) {
    if (seen[reach]) chosen[chosenCount++] = latestOfLength[reach];
  }
  std::sort(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(chosenCount));
  for (std::size_t i = 0; i < chosenCount; ++i) {
    noteProgressBlock(points.bytesAt(chosen[i]), points.archiveBytesAt(chosen[i]));
  }
}

void ProgressReport::drawNotedProgress() {
  if (!noted_) return;
  noted_ = false;
  showProgressBlock(lastBytesDone_, lastAfter_);
  // The cursor now stands behind the last block's third row; what earlier,
  // longer texts left beyond it is put back, and the cursor with it.
  const int row = console_.screen.rawRow();
  const int column = console_.screen.rawColumn();
  const auto reached = static_cast<std::size_t>(column - 1);
  if (thirdRowReach_ > reached) {
    console_.writeText(std::string_view(thirdRow_.data() + reached, thirdRowReach_ - reached), false);
    console_.moveCursor(row, column);
  }
}

void ProgressReport::showFinalReport(std::int64_t archiveLength) {
  drawNotedProgress();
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

void ProgressReport::counted(std::int64_t bytesCounted) {
  // A block's mark stands for its load, which comes before its bytes are
  // counted: once `bytesCounted` bytes are done, every block they touch is loaded.
  const std::int64_t marks = (bytesCounted + INPUT_BLOCK_SIZE - 1) / INPUT_BLOCK_SIZE;
  for (; marksShown_ < marks; ++marksShown_) console_.writeText(".", false);
}

void ProgressReport::codesBegin(std::int64_t archiveBytes) {
  (void)archiveBytes;
  showStartLine();
}

void ProgressReport::coded(std::int64_t bytesCoded, std::int64_t archiveBytes) {
  noteProgressBlock(bytesCoded, archiveBytes);
}

void ProgressReport::codedPoints(const CodedPoints& points) { noteProgressPoints(points); }

void ProgressReport::pieceDone() {
  if (!console_.frameDue()) return;
  drawNotedProgress();
  console_.present();
}

}  // namespace zep
