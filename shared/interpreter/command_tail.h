// SPDX-License-Identifier: MIT
// The command tail a screen program starts with (its arguments joined by
// single blanks) read as the one file name it names. zep-up and zep-down read
// it by different rules; both are here, side by side. Each has two forms: the
// name as typed, which the file is looked up under, and the name with the
// letters a-z upper-cased, which the screens show and the rename line uses.
#pragma once

#include <string>

namespace zep {

// zep-up's input: leading blanks skipped, cut at the first carriage return,
// everything before it kept (trailing blanks too).
std::string typedInputName(const std::string& commandTail);
std::string upperCasedInputName(const std::string& commandTail);

// zep-down's archive: leading blanks skipped, the rest of the tail kept
// (trailing blanks and carriage returns too).
std::string typedArchiveName(const std::string& commandTail);
std::string upperCasedArchiveName(const std::string& commandTail);

}  // namespace zep
