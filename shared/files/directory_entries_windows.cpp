// SPDX-License-Identifier: MIT
// Entries and listings with GetFileAttributesW and FindFirstFileW.
#include <windows.h>

#include "shared/files/directory_entries.h"
#include "shared/files/windows_calls.h"

namespace zep {

bool entryExists(const std::string& path) {
  const std::wstring wide = windows::systemPath(path);
  // A path whose conversion comes back empty counts as no entry, and the system is not asked.
  return !wide.empty() && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool leadsToDirectory(const std::string& path) {
  const std::wstring wide = windows::systemPath(path);
  if (wide.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would pass as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> entryNames(const std::string& directory) {
  std::vector<std::string> names;
  const std::string pattern = directory.empty() ? "*" : directory + (directory.back() == '/' || directory.back() == '\\' ? "*" : "\\*");
  const std::wstring wide = windows::systemPath(pattern);
  if (wide.empty()) return names;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first entry, so it is taken before the next is asked
  // for.
  do {
    const std::string name = windows::narrowed(found.cFileName);
    if (!name.empty()) names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

}  // namespace zep
