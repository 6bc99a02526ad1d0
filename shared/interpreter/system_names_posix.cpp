// SPDX-License-Identifier: MIT
// Names on POSIX: their bytes, every one of them allowed but the NUL byte
// (which the rename line's parsing refuses already).
#include "shared/interpreter/system_names.h"

namespace zep {

bool sameNameHere(std::string_view a, std::string_view b) { return a == b; }

std::optional<std::string> newNameRefusalHere(std::string_view) { return std::nullopt; }

}  // namespace zep
