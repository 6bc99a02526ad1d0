// SPDX-License-Identifier: MIT
// The two programs' rules for the file name in a command tail.
#include "shared/interpreter/command_tail.h"

#include "shared/files/file_lookup.h"

namespace zep {

// Cuts the file name out of a command tail; the upper-cased forms take the typed name first and
// then raise its letters, so both forms follow the same cutting rule.
std::string typedInputName(const std::string& commandTail) {
  std::size_t start = 0;
  while (start < commandTail.size() && commandTail[start] == ' ') ++start;
  const std::size_t end = commandTail.find('\r', start);
  return commandTail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string upperCasedInputName(const std::string& commandTail) { return upperCased(typedInputName(commandTail)); }

std::string typedArchiveName(const std::string& commandTail) {
  const std::size_t start = commandTail.find_first_not_of(' ');
  // An empty or all-blank tail gives npos, which substr() would answer with an exception.
  return start == std::string::npos ? std::string() : commandTail.substr(start);
}

std::string upperCasedArchiveName(const std::string& commandTail) {
  return upperCased(typedArchiveName(commandTail));
}

}  // namespace zep
