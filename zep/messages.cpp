// SPDX-License-Identifier: MIT
// Lines on standard error, through one lock.
#include "zep/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/signals/stop_signals.h"
#include "shared/signals/terminal_job.h"
#include "zep/system_calls.h"

namespace zep::cli {

// Builds the lines for standard error and writes them one at a time, whichever thread they come
// from. Failures, warnings, problems and notes all end in writeLine, which takes the mutex, wipes
// the progress line, escapes the text with shownText and hands it to writeText. shownText walks
// the text with utf8Length to decide which bytes pass and which become escapes. The mutex also
// guards progressWidth_, which showProgress sets and clearProgressLocked returns to 0.
int writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    // A terminal that stops the background's writes would stop the run
    // (again): once a stop signal came, it ends rather than wait there.
    if (cancelFlag().load() && writeWouldStop(fd)) return EINTR;
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A write of 0 bytes sets no errno and makes no progress, so it is reported as a full device
    // instead of looping forever.
    if (put == 0) return ENOSPC;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

std::string errorText(int error) { return systemErrorText(error); }

// `i` must be below text.size(), since text[i] is read before any check.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned lowest = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) length = 2, lowest = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, lowest = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, lowest = 0x10000;
  else return 0;
  if (i + length > text.size()) return 0;
  // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  unsigned value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  // `lowest` is the smallest value that needs this many bytes, so C0 80, which decodes to 0, is
  // refused as overlong.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

namespace {

void appendEscapedByte(std::string& shown, unsigned char byte) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  switch (byte) {
    case '\a': shown += "\\a"; return;
    case '\b': shown += "\\b"; return;
    case '\t': shown += "\\t"; return;
    case '\n': shown += "\\n"; return;
    case '\v': shown += "\\v"; return;
    case '\f': shown += "\\f"; return;
    case '\r': shown += "\\r"; return;
    case 0x1B: shown += "\\e"; return;
    default: break;
  }
  shown += "\\x";
  shown += DIGITS[byte >> 4];
  shown += DIGITS[byte & 0xF];
}

// U+0080-U+009F, whose two bytes start with 0xC2: CSI, OSC and the other
// 8-bit controls of terminals that take them.
bool isC1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8Length(text, i);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F))) {
      appendEscapedByte(shown, byte);
    } else if (isC1Control(text.substr(i, length))) {
      // Both bytes are escaped: U+009B, held as C2 9B, comes out as \xc2\x9b.
      for (std::size_t k = 0; k < length; ++k) appendEscapedByte(shown, static_cast<unsigned char>(text[i + k]));
    } else {
      shown.append(text, i, length);
    }
    // An invalid byte moves the scan on by one, so a valid sequence right after it is still
    // recognised.
    i += length == 0 ? 1 : length;
  }
  return shown;
}

std::size_t displayWidth(std::string_view text) {
  std::size_t cells = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++cells;
  }
  return cells;
}

void Messages::failure(std::string_view name, std::string_view text) {
  std::string line = "zep: ";
  line.append(name).append(": ").append(text);
  writeLine(line);
}

void Messages::warning(std::string_view name, std::string_view text) {
  if (!quiet_) failure(name, text);
}

void Messages::problem(std::string_view text) { writeLine(std::string("zep: ").append(text)); }

void Messages::note(std::string_view line) { writeLine(line); }

// The newline is added after the escaping, since shownText would turn it into a visible \n; a
// newline inside a name therefore cannot split the line.
void Messages::writeLine(std::string_view line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  clearProgressLocked();
  // A failure to write to standard error leaves nowhere to say so.
  (void)writeText(STDERR_FILENO, shownText(line).append("\n"));
}

void Messages::showProgress(std::string_view line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Over the line before, and blanks where it was longer.
  const std::size_t width = displayWidth(line);
  std::string text = "\r";
  text.append(line);
  // If 20 cells were shown and the new line takes 15, 5 blanks cover the rest.
  if (width < progressWidth_) text.append(progressWidth_ - width, ' ');
  (void)writeText(STDERR_FILENO, text);
  progressWidth_ = width;
}

void Messages::clearProgress() {
  const std::lock_guard<std::mutex> lock(mutex_);
  clearProgressLocked();
}

// The caller must hold mutex_. It is not recursive, so writeLine calls this and not clearProgress,
// which would lock it again.
void Messages::clearProgressLocked() {
  if (progressWidth_ == 0) return;
  std::string wipe = "\r";
  wipe.append(progressWidth_, ' ').append("\r");
  (void)writeText(STDERR_FILENO, wipe);
  progressWidth_ = 0;
}

}  // namespace zep::cli
