// SPDX-License-Identifier: MIT
// How a typed answer becomes the text that readLine returns: leading blanks
// and tabs skipped, a double-quoted text or the text up to the first comma,
// and "Redo from start" when anything but blanks follows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep {

// The answer, or nothing when the line must be typed again.
std::optional<std::string> parseTypedLine(std::string_view line);

}  // namespace zep
