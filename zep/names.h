// SPDX-License-Identifier: MIT
// The names zep gives its outputs: FILE is compressed into FILE.zep, the
// whole name kept, so that restoring can give it back; an archive restores
// to its name without the suffix, whatever the case of the suffix (zep-up
// names its archives README.zep or README.ZEP, and records no extension).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep::cli {

inline constexpr std::string_view ARCHIVE_SUFFIX = ".zep";

// A path as the directory it lies in and its last component.
struct PathParts {
  std::string directory;  // "." when the path has none
  std::string base;
};
PathParts splitPath(std::string_view path);

// Whether the last component ends in the suffix, in any case, with
// something before it.
bool hasArchiveSuffix(std::string_view path);

std::string archiveNameFor(std::string_view input);
// The path without its suffix; nothing when it has none.
std::optional<std::string> restoredNameFor(std::string_view archive);

}  // namespace zep::cli
