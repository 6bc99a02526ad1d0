// SPDX-License-Identifier: MIT
// Word splitting and the rename command's syntax.
#include "shared/interpreter/rename_line.h"

#include "shared/files/file_lookup.h"

namespace zep {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

ParsedCommand refused(std::string message) { return ParsedCommand{std::nullopt, std::move(message)}; }

}  // namespace

std::optional<std::vector<std::string>> splitCommandWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // A quoted empty stretch still makes a word, so a word is tracked apart
  // from its text being non-empty.
  bool inWord = false;
  bool inQuotes = false;
  for (const char c : line) {
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      inQuotes = true;
      inWord = true;
    } else if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inQuotes) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

ParsedCommand parseRenameLine(std::string_view line) {
  const std::optional<std::vector<std::string>> words = splitCommandWords(line);
  if (!words) return refused("Unclosed quote in command line");
  if (words->empty() || !equalIgnoringCase((*words)[0], "ren")) return refused("Unknown command");
  if (words->size() != 3) return refused("Rename needs exactly two file names");
  const std::string& oldName = (*words)[1];
  const std::string& newName = (*words)[2];
  if (oldName.empty() || newName.empty()) return refused("Empty file name");
  // The system calls would see a name cut short at a NUL byte.
  if (oldName.find('\0') != std::string::npos || newName.find('\0') != std::string::npos) {
    return refused("Invalid file name");
  }
  return ParsedCommand{RenameRequest{oldName, newName}, ""};
}

std::string renameLine(const std::string& oldName, const std::string& newName) {
  return "ren " + oldName + " " + newName;
}

}  // namespace zep
