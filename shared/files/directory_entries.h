// SPDX-License-Identifier: MIT
// What a name lookup asks the system (file_lookup.cpp): whether an entry
// exists, whether a path leads to a directory, and a directory's names.
// POSIX: lstat, stat, readdir; Windows: GetFileAttributesW and
// FindFirstFileW on UTF-16 paths.
#pragma once

#include <string>
#include <vector>

namespace zep {

// Whether `path` names an entry, a link itself too (not followed).
bool entryExists(const std::string& path);
// Whether `path` leads to a directory (links followed).
bool leadsToDirectory(const std::string& path);
// The names in `directory` ("" for the working directory), "." and ".."
// among them where the system lists them; empty when it cannot be read.
std::vector<std::string> entryNames(const std::string& directory);

}  // namespace zep
