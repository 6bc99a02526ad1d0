// SPDX-License-Identifier: MIT
// What zep-up shows while it counts, codes and when it is done: a mark per
// input block counted, the start line, the progress block every
// PROGRESS_INTERVAL input bytes, the final report that overwrites it in
// place, and the rename command that gives the archive its final name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shared/console/console.h"
#include "stages.h"

namespace zep {

// The passes' figures on zep-up's screen, heard from the passes themselves:
// while counting one "." per input block the plain reader would load, then
// the start line, then the progress blocks, noted as they come and drawn when
// a frame is due (looked at whenever a pass has done a piece of its work).
class ProgressReport final : public PassObserver {
 public:
  ProgressReport(Console& console, std::int64_t inputLength) : console_(console), inputLength_(inputLength) {}

  void counted(std::int64_t bytesCounted) override;
  void codesBegin(std::int64_t archiveBytes) override;
  void coded(std::int64_t bytesCoded, std::int64_t archiveBytes) override;
  void codedPoints(const CodedPoints& points) override;
  void pieceDone() override;

  // "Compressing ZEP..." below the counting marks, then two empty rows; the
  // first of them becomes progressRow.
  void showStartLine();
  // `after` is the archive's bytes so far: in the file plus in the output block.
  void showProgressBlock(std::int64_t bytesDone, std::int64_t after);
  // The same block, kept back: only its figures and the cells it would leave
  // behind are noted, and drawNotedProgress puts them on the screen when a
  // frame is drawn. The screen then is exactly what the blocks shown one by
  // one would have left.
  void noteProgressBlock(std::int64_t bytesDone, std::int64_t after);
  // noteProgressBlock for every one of `points`, from their counts: only the
  // blocks whose cells can still be seen are noted.
  void noteProgressPoints(const CodedPoints& points);
  void drawNotedProgress();
  // Over the last progress block, in whatever colour is current.
  void showFinalReport(std::int64_t archiveLength);

  std::int16_t progressRow() const { return progressRow_; }
  bool progressShown() const { return progressShown_; }
  // The figures of the last progress block shown.
  std::int64_t lastBytesDone() const { return lastBytesDone_; }
  std::int64_t lastAfter() const { return lastAfter_; }

 private:
  Console& console_;
  std::int64_t inputLength_;
  std::int16_t progressRow_ = 0;
  bool progressShown_ = false;
  std::int64_t lastBytesDone_ = 0;
  std::int64_t lastAfter_ = 0;
  // Noted blocks not yet drawn. The first two rows of a block only grow from
  // one block to the next (their figures never shrink), so the last block
  // covers them; the third row's figure can shrink, and a shorter text leaves
  // the end of a longer earlier one standing: thirdRow keeps every cell any
  // noted block wrote there, latest on top.
  bool noted_ = false;
  std::array<char, 48> thirdRow_{};
  std::size_t thirdRowReach_ = 0;
  std::int64_t marksShown_ = 0;
};

// The figure as writeNumber shows it (sign or blank, digits, one blank), for
// figures that may pass the 32-bit range (an archive a little longer than the
// longest input).
void writeWideNumber(Console& console, std::int64_t value);
std::string wideNumberText(std::int64_t value);

// 100 minus the share `part` is of `whole`, truncated toward zero; exact for
// every size because the product is formed in 64 bits.
std::int64_t compressionPercent(std::int64_t part, std::int64_t whole);

}  // namespace zep
