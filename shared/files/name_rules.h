// SPDX-License-Identifier: MIT
// The rules the programs apply to names as text, with no file system behind
// them: upper-casing as the programs take a typed name, and the name
// zep-up gives its archive. Also built into the browser page's engine, so
// that the page names an archive as zep-up does.
#pragma once

#include <string>
#include <string_view>

namespace zep {

// Letters a to z to capitals, every other byte kept.
std::string upperCased(std::string text);

// Equal byte for byte once letters a to z are taken as capitals.
bool equalIgnoringCase(std::string_view left, std::string_view right);

// inputName up to the first "." of the file's own name (after the last "/");
// a directory part stays in front, and a name without any "." is kept whole.
std::string baseName(const std::string& inputName);
// The name the rename gives the archive: the base name and ".zep".
std::string renamedArchiveName(const std::string& inputName);

}  // namespace zep
