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

  // Every line goes out as shownText makes it, names and all.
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

// Bytes of the UTF-8 sequence that starts at text[i], or 0 when none does
// (a stray byte, an overlong form, a surrogate).
std::size_t utf8Length(std::string_view text, std::size_t i);

// `text` as it may reach a terminal: a name can hold bytes that a terminal
// takes for commands (ESC starts a sequence that sets the window's title or
// rewrites the screen, BEL rings). The control characters (C0, DEL and the
// C1 range U+0080-U+009F) and the bytes of no UTF-8 sequence are written as
// C escapes (\a \b \t \n \v \f \r \e, else \xHH per
// byte), and a backslash as \\ so that an escape is never a name's own text.
// Every line zep writes to standard error passes through it, and each name in
// -l's table and in the progress line.
std::string shownText(std::string_view text);

// The cells a UTF-8 text takes: one per character (names are shown as they
// are; wide characters are rare in file names).
std::size_t displayWidth(std::string_view text);

// The whole text, written to a descriptor through every short write.
// Returns 0 or the errno of the write that failed.
[[nodiscard]] int writeText(int fd, std::string_view text);

}  // namespace zep::cli
