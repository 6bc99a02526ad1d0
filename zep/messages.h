// SPDX-License-Identifier: MIT
// Everything zep says on standard error: failures, warnings, the lines of
// -v, and the one progress line, which is cleared before any other line is
// written. Jobs on several threads write through one object, a line at a
// time.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace zep::cli {

class Messages {
 public:
  explicit Messages(bool quiet) : quiet_(quiet) {}

  // "zep: NAME: TEXT", always shown.
  void failure(std::string_view name, std::string_view text);
  // The same, unless -q.
  void warning(std::string_view name, std::string_view text);
  // "zep: TEXT", for what concerns the whole run.
  void problem(std::string_view text);
  // A line of -v.
  void note(std::string_view line);

  // Puts `line` in place of the progress line shown so far.
  void showProgress(std::string_view line);
  void clearProgress();

 private:
  void writeLine(std::string_view line);
  void clearProgressLocked();

  std::mutex mutex_;
  bool quiet_;
  std::size_t progressWidth_ = 0;  // cells of the progress line on the screen
};

// The system's words for an errno; safe on every thread, as std::strerror is
// not.
std::string errorText(int error);

// The cells a UTF-8 text takes: one per character (names are shown as they
// are; wide characters are rare in file names).
std::size_t displayWidth(std::string_view text);

// The whole text, written to a descriptor through every short write.
// Returns 0 or the errno of the write that failed.
[[nodiscard]] int writeText(int fd, std::string_view text);

}  // namespace zep::cli
