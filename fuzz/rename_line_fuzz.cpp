// SPDX-License-Identifier: MIT
// Any bytes as a rename command line: the parser must neither crash nor hand
// on a name the file system would read differently, and the words it finds
// must survive being quoted and split again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/interpreter/rename_line.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string quotedLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += " \"" + word + "\"";
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const std::optional<std::vector<std::string>> words = zep::splitCommandWords(line);
  if (words) {
    for (const std::string& word : *words) {
      // Quotes only ever delimit, and blanks only live inside quotes.
      require(word.find('"') == std::string::npos);
      require(word.size() <= size);
    }
    require(zep::splitCommandWords(quotedLine(*words)) == words);
  }

  const zep::ParsedCommand parsed = zep::parseRenameLine(line);
  require(parsed.rename.has_value() == parsed.refusal.empty());
  require(parsed.refusal.find('\n') == std::string::npos);
  if (parsed.rename) {
    require(words.has_value() && words->size() == 3);
    for (const std::string* name : {&parsed.rename->oldName, &parsed.rename->newName}) {
      require(!name->empty());
      require(name->find('\0') == std::string::npos);
    }
    const zep::ParsedCommand again =
        zep::parseRenameLine("ren" + quotedLine({parsed.rename->oldName, parsed.rename->newName}));
    require(again.rename.has_value());
    require(again.rename->oldName == parsed.rename->oldName);
    require(again.rename->newName == parsed.rename->newName);
  }
  return 0;
}
