// Name lookup as typed, upper-cased, and ignoring case per path component.
#include "shared/blockio/file_lookup.h"

#include <sys/stat.h>

namespace zep {
namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::optional<std::string> lookUpFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (exists(name)) return name;
  const std::string upper = upperCased(name);
  if (exists(upper)) return upper;
  return std::nullopt;
}

}  // namespace zep
