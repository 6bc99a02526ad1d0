// SPDX-License-Identifier: MIT
// Entries and listings with lstat, stat and readdir.
#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "shared/files/directory_entries.h"

namespace zep {
namespace {

// Lets the unique_ptr in entryNames close the listing on every way out, an exception while a name
// is added included; it is not called for a null pointer.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

bool entryExists(const std::string& path) {
  struct stat status {};
  // Any failure counts as no entry, a directory on the way that may not be searched too.
  return ::lstat(path.c_str(), &status) == 0;
}

bool leadsToDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> entryNames(const std::string& directory) {
  // opendir fails on an empty path, so "" becomes ".".
  const std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.empty() ? "." : directory.c_str()));
  std::vector<std::string> names;
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) names.emplace_back(entry->d_name);
  return names;
}

}  // namespace zep
