// SPDX-License-Identifier: MIT
// The suffix rules, on the last component of a path.
#include "zep/names.h"

#include <algorithm>

#include "shared/files/directory.h"

namespace zep::cli {
namespace {

// Derives output names from input names by adding or cutting the archive suffix. restoredNameFor
// cuts only what hasArchiveSuffix accepts, and that check looks at the base splitPath returns.
// Only ASCII letters are folded, whatever the locale.
char lowerCased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

PathParts splitPath(std::string_view path) {
  const std::size_t slash = path.find_last_of(PATH_SEPARATORS);
  if (slash == std::string_view::npos) return PathParts{".", std::string(path)};
  // "/name" lies in the root directory.
  const std::string_view directory = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  return PathParts{std::string(directory), std::string(path.substr(slash + 1))};
}

bool hasArchiveSuffix(std::string_view path) {
  const PathParts parts = splitPath(path);
  const std::string_view base = parts.base;
  // `<=` also turns away a base that is just ".zep", which would restore to an empty name.
  if (base.size() <= ARCHIVE_SUFFIX.size()) return false;
  const std::string_view ending = base.substr(base.size() - ARCHIVE_SUFFIX.size());
  return std::equal(ending.begin(), ending.end(), ARCHIVE_SUFFIX.begin(),
                    [](char a, char b) { return lowerCased(a) == b; });
}

std::string archiveNameFor(std::string_view input) { return std::string(input) + std::string(ARCHIVE_SUFFIX); }

std::optional<std::string> restoredNameFor(std::string_view archive) {
  if (!hasArchiveSuffix(archive)) return std::nullopt;
  // Cuts the whole path, so the directory and the case of the rest stay: "dir/A.ZEP" gives
  // "dir/A".
  return std::string(archive.substr(0, archive.size() - ARCHIVE_SUFFIX.size()));
}

}  // namespace zep::cli
