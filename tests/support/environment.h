// SPDX-License-Identifier: MIT
// A test's environment variables set and cleared: one implementation per
// system (environment_posix.cpp, _windows.cpp, chosen by the build).
#pragma once

#include <optional>
#include <string>

namespace zep::test {

// Sets the variable to the value, or removes it when there is none.
void setEnvironmentVariable(const char* name, const std::optional<std::string>& value);

}  // namespace zep::test
