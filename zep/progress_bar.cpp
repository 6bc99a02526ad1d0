// SPDX-License-Identifier: MIT
// Timing and drawing the progress line.
#include "zep/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "zep/system_calls.h"

namespace zep::cli {
namespace {

// Both limits are checked in update(): the first against the time since the bar was constructed,
// the second against the time since the last drawing.
constexpr auto FIRST_DRAW = std::chrono::milliseconds(500);
constexpr auto REDRAW = std::chrono::milliseconds(100);
constexpr int NARROWEST_BAR = 10;
constexpr double MIB = 1024.0 * 1024.0;

// `format` must hold exactly one floating-point conversion; text beyond 31 characters is cut by
// snprintf.
std::string formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Adding 0.5 before the cast rounds to the nearest second, so 59.6 gives "1:00" and 3725 gives
// "1:02:05".
std::string clockText(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

// The name's last `cells` characters, "..." in front when it was cut.
std::string fitted(std::string_view name, std::size_t cells) {
  if (displayWidth(name) <= cells) return std::string(name);
  if (cells <= 3) return std::string(cells, '.');
  std::size_t start = name.size();
  std::size_t kept = 0;
  while (start > 0 && kept < cells - 3) {
    --start;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the byte that begins one
    // counts. The loop therefore stops at the start of a character and never splits one.
    if ((static_cast<unsigned char>(name[start]) & 0xC0) != 0x80) ++kept;
  }
  return "..." + std::string(name.substr(start));
}

}  // namespace

std::string progressLine(std::string_view name, const ProgressFigures& figures, int columns) {
  const double rate = figures.seconds > 0 ? static_cast<double>(figures.bytesDone) / figures.seconds : 0;
  std::string tail;
  std::string share;
  int barCells = 0;
  if (figures.bytesTotal > 0) {
    const double done = std::clamp(static_cast<double>(figures.bytesDone) / static_cast<double>(figures.bytesTotal), 0.0, 1.0);
    share = formatted("%3.0f%%", 100 * done);
    tail = formatted("%.1f MiB/s", rate / MIB);
    // Assumes the rest goes at the average pace so far: 10 seconds for a quarter of the work gives
    // 10 * 0.75 / 0.25, or "0:30 left". With nothing done, the division would be by zero.
    if (done > 0 && rate > 0) tail += "  " + clockText(figures.seconds * (1 - done) / done) + " left";
    // The bar takes what the figures and a name of 20 cells leave.
    const int reserved = static_cast<int>(share.size() + tail.size()) + 20 + 6;
    barCells = std::min(40, columns - reserved);
    if (barCells >= NARROWEST_BAR) {
      // The cast rounds down, so the bar fills up only when all is done: 0.42 of 28 cells gives
      // 11.
      const int filled = static_cast<int>(done * barCells);
      share += " [" + std::string(static_cast<std::size_t>(filled), '=') +
               std::string(static_cast<std::size_t>(barCells - filled), ' ') + "]";
    }
  } else {
    share = formatted("%.1f MiB", static_cast<double>(figures.bytesDone) / MIB);
    tail = formatted("%.1f MiB/s", rate / MIB);
  }
  const std::string figuresText = "  " + share + "  " + tail;
  // The name gives way, not the figures. At least 1 keeps a negative difference from becoming a
  // huge size_t.
  const int nameCells = std::max(1, columns - static_cast<int>(figuresText.size()));
  return fitted(name, static_cast<std::size_t>(nameCells)) + figuresText;
}

bool progressTerminal() { return isTerminal(STDERR_FILENO); }

ProgressBar::ProgressBar(Messages& messages, std::string name, std::int64_t fileBytes, bool shown)
    : messages_(messages), name_(shownText(name)), fileBytes_(fileBytes), shown_(shown) {
  const int columns = terminalColumns(STDERR_FILENO);
  columns_ = columns > 0 ? columns : 80;
  // Never the last column: a terminal with automatic margins would wrap.
  columns_ = std::max(20, columns_ - 1);
}

ProgressBar::~ProgressBar() {
  if (drawnOnce_) messages_.clearProgress();
}

void ProgressBar::counted(std::int64_t bytesCounted) {
  // Kept for coded(), which adds the second reading to it: with 100 bytes counted, 40 coded give
  // (100 + 40) / 2 = 70.
  counted_ = bytesCounted;
  update(bytesCounted / 2);
}

void ProgressBar::coded(std::int64_t bytesCoded, std::int64_t) { update((counted_ + bytesCoded) / 2); }

void ProgressBar::restored(std::int64_t bytesRestored) { update(bytesRestored); }

void ProgressBar::update(std::int64_t bytesDone) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // A call that comes too soon is dropped, not saved up; the next one carries newer figures.
  // drawn_ means nothing until drawnOnce_ is set.
  if (now - started_ < FIRST_DRAW || (drawnOnce_ && now - drawn_ < REDRAW)) return;
  drawn_ = now;
  drawnOnce_ = true;
  ProgressFigures figures;
  figures.bytesDone = bytesDone;
  // Past the length told (archives that follow the first): no share.
  figures.bytesTotal = bytesDone <= fileBytes_ ? fileBytes_ : 0;
  figures.seconds = std::chrono::duration<double>(now - started_).count();
  messages_.showProgress(progressLine(name_, figures, columns_));
}

}  // namespace zep::cli
