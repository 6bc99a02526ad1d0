// SPDX-License-Identifier: MIT
// Windows' reserved device names, refused characters and trailing dots.
#include "shared/interpreter/windows_names.h"

#include <array>
#include <string_view>

#include "shared/files/name_rules.h"

namespace zep {
namespace {

// The devices every directory seems to hold: a file given one of these
// names, with or without an extension, is one that most programs cannot
// open, rename or remove.
constexpr std::array<std::string_view, 22> DEVICE_NAMES = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

constexpr std::string_view REFUSED_CHARACTERS = "<>:\"|?*";

}  // namespace

std::optional<std::string> windowsNameRefusal(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (name.empty()) return "invalid new name";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || REFUSED_CHARACTERS.find(c) != std::string_view::npos) {
      return "invalid new name";
    }
  }
  if (name.back() == '.' || name.back() == ' ') return "invalid new name";
  // The device's name counts up to the first dot, blanks before it left out.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const std::string_view device : DEVICE_NAMES) {
    if (equalIgnoringCase(stem, device)) return "the new name is a device's";
  }
  return std::nullopt;
}

}  // namespace zep
