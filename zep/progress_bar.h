// SPDX-License-Identifier: MIT
// The progress bar of long work: one line on standard error, only on a
// terminal and only after about half a second, with the file's name, the
// share done, the rate and the time left; cleared when the work ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "zep/messages.h"
#include "zep/zep.hpp"

namespace zep::cli {

// Where a bar stands at one moment.
struct ProgressFigures {
  std::int64_t bytesDone = 0;   // of the file
  std::int64_t bytesTotal = 0;  // 0 when not known (a pipe)
  double seconds = 0;           // since the work began
};

// The bar's text in at most `columns` cells: "NAME  42% [====    ] 81.3 MiB/s
// 0:07 left", the name cut at its front when the line is narrow; without a
// known total, the bytes done and the rate.
std::string progressLine(std::string_view name, const ProgressFigures& figures, int columns);

class ProgressBar final : public zep::ProgressListener {
 public:
  // `fileBytes` is the length of the file being compressed or restored (0
  // when not known). With `shown` false it only keeps quiet.
  ProgressBar(Messages& messages, std::string name, std::int64_t fileBytes, bool shown);
  ~ProgressBar() override;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Compressing reads the file twice: each reading is half the work.
  void counted(std::int64_t bytesCounted) override;
  void coded(std::int64_t bytesCoded, std::int64_t archiveBytes) override;
  void restored(std::int64_t bytesRestored) override;

 private:
  void update(std::int64_t bytesDone);

  Messages& messages_;
  std::string name_;
  std::int64_t fileBytes_;
  bool shown_;
  int columns_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  bool drawnOnce_ = false;
  std::int64_t counted_ = 0;
};

// Whether standard error is a terminal a bar can be drawn on.
bool progressTerminal();

}  // namespace zep::cli
