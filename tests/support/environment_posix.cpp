// SPDX-License-Identifier: MIT
// Environment variables on POSIX: setenv and unsetenv.
#include "tests/support/environment.h"

#include <cstdlib>

namespace zep::test {

void setEnvironmentVariable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace zep::test
