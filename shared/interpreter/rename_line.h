// SPDX-License-Identifier: MIT
// The rename line the interpreter carries out: made from two names, read
// into words, and recognised as the rename command. Pure text work: nothing
// here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep {

// Words are separated by runs of blanks and tabs. A double quote opens a
// stretch, closed by the next double quote, in which blanks belong to the
// word; the quotes themselves are not part of it, so "" is an empty word.
// Nothing when a quote is left open.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view line);

struct RenameRequest {
  std::string oldName;
  std::string newName;
};

// Either the rename to carry out or the one-line message that refuses it.
struct ParsedCommand {
  std::optional<RenameRequest> rename;
  std::string refusal;
};

// The only command is "ren" (in any case) followed by exactly two names.
ParsedCommand parseRenameLine(std::string_view line);

// The rename line both programs hand over: "ren ", the old name, one blank
// and the new name, joined as they stand (blanks or quotes in a name are not
// escaped: the line is what the user would have typed).
std::string renameLine(const std::string& oldName, const std::string& newName);

}  // namespace zep
