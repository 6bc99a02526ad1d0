// SPDX-License-Identifier: MIT
// The rules of Windows for the last component of a name the interpreter is
// to create. Kept apart from the Windows calls, as plain text work, so that
// every build can test them: only the Windows build applies them
// (system_names_windows.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep {

// Why Windows would not give a file the last component of `path` as its
// name (a device's name such as CON or LPT1.TXT, a character the system
// refuses, a trailing dot or blank that the system's own calls would drop);
// nothing when it may be a file's name.
std::optional<std::string> windowsNameRefusal(std::string_view path);

}  // namespace zep
