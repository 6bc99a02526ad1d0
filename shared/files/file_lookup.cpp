// SPDX-License-Identifier: MIT
// Name lookup as typed, upper-cased, and ignoring case per path component.
#include "shared/files/file_lookup.h"

#include "shared/files/directory_entries.h"

namespace zep {
namespace {

// The one entry of `directory` that equals `component` ignoring case; nothing
// when there is none or more than one.
std::optional<std::string> onlyCaseMatch(const std::string& directory, const std::string& component) {
  std::optional<std::string> match;
  for (const std::string& entry : entryNames(directory)) {
    if (!equalIgnoringCase(entry, component)) continue;
    if (match) return std::nullopt;
    match = entry;
  }
  return match;
}

// Builds the path one component at a time so that the separators (a leading
// '/', doubled or trailing ones) stay as written and only the names change.
std::optional<std::string> lookUpByComponents(const std::string& name) {
  std::string path;
  std::size_t position = 0;
  while (position < name.size()) {
    if (name[position] == '/') {
      path += '/';
      ++position;
      continue;
    }
    std::size_t end = name.find('/', position);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(position, end - position);
    position = end;
    if (component == "." || component == ".." || entryExists(path + component)) {
      path += component;
      continue;
    }
    const std::optional<std::string> match = onlyCaseMatch(path, component);
    if (!match) return std::nullopt;
    path += *match;
  }
  // A component that matched may still be a file where a directory is needed.
  if (!entryExists(path)) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> lookUpFile(const std::string& name) {
  // A name with a NUL byte would be cut short by every system call.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  if (entryExists(name)) return name;
  const std::string upper = upperCased(name);
  if (entryExists(upper)) return upper;
  return lookUpByComponents(name);
}

std::optional<std::string> lookUpNewName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return name;
  // The directory part keeps its last '/', so "/x" looks up "/" and a file
  // where a directory is needed does not count as found.
  const std::optional<std::string> directory = lookUpFile(name.substr(0, slash + 1));
  if (!directory || !leadsToDirectory(*directory)) return std::nullopt;
  return *directory + name.substr(slash + 1);
}

}  // namespace zep
