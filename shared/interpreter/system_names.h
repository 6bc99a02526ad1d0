// SPDX-License-Identifier: MIT
// How this system's file systems read a name, for the interpreter's checks
// of a rename line. POSIX (system_names_posix.cpp): a name is its bytes,
// and any name without a NUL byte can be created. Windows
// (system_names_windows.cpp): names that differ only in case are one name,
// as the file systems there compare them, and some names are not to be
// created at all (windows_names.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep {

// Whether `a` and `b` are one name to this system.
bool sameNameHere(std::string_view a, std::string_view b);

// Why the new name `path` (its last component) is not to be created here,
// as the interpreter's refusal says it; nothing when it may be.
std::optional<std::string> newNameRefusalHere(std::string_view path);

}  // namespace zep
