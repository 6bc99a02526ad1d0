// SPDX-License-Identifier: MIT
// Any bytes as a line typed at a prompt: the answer is always a piece of the
// line, and an unquoted answer never holds the comma that ends it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/console/line_parse.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> answer = zep::parseTypedLine(line);
  if (!answer) return 0;
  require(line.find(*answer) != std::string_view::npos);

  const std::size_t start = line.find_first_not_of(" \t");
  const bool quoted = start != std::string_view::npos && line[start] == '"';
  if (quoted) {
    require(answer->find('"') == std::string::npos);
  } else {
    require(answer->find(',') == std::string::npos);
    require(answer->empty() || answer->back() != ' ');
    require(answer->empty() || (answer->front() != ' ' && answer->front() != '\t'));
  }
  // An answer without quotes, typed again in quotes, comes back unchanged.
  if (answer->find('"') == std::string::npos) require(zep::parseTypedLine("\"" + *answer + "\"") == answer);
  return 0;
}
