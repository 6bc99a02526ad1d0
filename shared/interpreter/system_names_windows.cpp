// SPDX-License-Identifier: MIT
// Names on Windows: compared as its file systems compare them
// (CompareStringOrdinal ignoring case, on UTF-16), and refused by
// windows_names.h's rules.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "shared/files/windows_calls.h"
#include "shared/interpreter/system_names.h"
#include "shared/interpreter/windows_names.h"

namespace zep {

bool sameNameHere(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::wstring wideA = windows::widened(a);
  const std::wstring wideB = windows::widened(b);
  // A name that is no UTF-8 is no name of the system's: only its own bytes
  // are the same as it.
  if (wideA.empty() || wideB.empty()) return false;
  return ::CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

std::optional<std::string> newNameRefusalHere(std::string_view path) { return windowsNameRefusal(path); }

}  // namespace zep
