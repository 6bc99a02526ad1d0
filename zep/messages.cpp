// SPDX-License-Identifier: MIT
// Lines on standard error, through one lock.
#include "zep/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zep::cli {

int writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

std::string errorText(int error) {
  char buffer[256];
  // The GNU strerror_r: the text may be in the buffer or a static string.
  return ::strerror_r(error, buffer, sizeof buffer);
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

void Messages::writeLine(std::string_view line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  clearProgressLocked();
  // A failure to write to standard error leaves nowhere to say so.
  (void)writeText(STDERR_FILENO, std::string(line).append("\n"));
}

void Messages::showProgress(std::string_view line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Over the line before, and blanks where it was longer.
  const std::size_t width = displayWidth(line);
  std::string text = "\r";
  text.append(line);
  if (width < progressWidth_) text.append(progressWidth_ - width, ' ');
  (void)writeText(STDERR_FILENO, text);
  progressWidth_ = width;
}

void Messages::clearProgress() {
  const std::lock_guard<std::mutex> lock(mutex_);
  clearProgressLocked();
}

void Messages::clearProgressLocked() {
  if (progressWidth_ == 0) return;
  std::string wipe = "\r";
  wipe.append(progressWidth_, ' ').append("\r");
  (void)writeText(STDERR_FILENO, wipe);
  progressWidth_ = 0;
}

}  // namespace zep::cli
