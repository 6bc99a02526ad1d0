// SPDX-License-Identifier: MIT
// Names as text: upper-casing and zep-up's archive name.
#include "shared/files/name_rules.h"

namespace zep {

std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    char a = left[i];
    char b = right[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

std::string baseName(const std::string& inputName) {
  // Only the file's own name is cut; a "." in a directory part ("./", "v1.2/")
  // belongs to the directory.
  const std::size_t slash = inputName.rfind('/');
  const std::size_t ownName = slash == std::string::npos ? 0 : slash + 1;
  return inputName.substr(0, inputName.find('.', ownName));
}

std::string renamedArchiveName(const std::string& inputName) { return baseName(inputName) + ".zep"; }

}  // namespace zep
