// SPDX-License-Identifier: MIT
// Environment variables on Windows: _putenv_s, where an empty value
// removes the variable.
#include "tests/support/environment.h"

#include <cstdlib>

namespace zep::test {

void setEnvironmentVariable(const char* name, const std::optional<std::string>& value) {
  ::_putenv_s(name, value ? value->c_str() : "");
}

}  // namespace zep::test
