// SPDX-License-Identifier: MIT
// The parsing rules of a typed answer.
#include "shared/console/line_parse.h"

namespace zep {
namespace {

bool onlyBlanksFrom(std::string_view line, std::size_t position) {
  for (; position < line.size(); ++position) {
    if (line[position] != ' ' && line[position] != '\t') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> parseTypedLine(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;

  if (start < line.size() && line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    if (close == std::string_view::npos) return std::string(line.substr(start + 1));
    if (!onlyBlanksFrom(line, close + 1)) return std::nullopt;
    return std::string(line.substr(start + 1, close - start - 1));
  }

  const std::size_t comma = line.find(',', start);
  std::string_view answer = line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  // The comma itself is more than blanks after the answer, even at the end.
  if (comma != std::string_view::npos) return std::nullopt;
  return std::string(answer);
}

}  // namespace zep
