// SPDX-License-Identifier: MIT
// Finding the file a user named. Names on this file system tell capitals
// from small letters, but the programs upper-case what they are given: a name
// is tried as typed, then upper-cased, then component by component, where a
// component that names no entry as written stands for the one entry of its
// directory whose name matches it ignoring the case of letters a-z, when
// exactly one such entry exists.
#pragma once

#include <optional>
#include <string>

#include "shared/files/name_rules.h"

namespace zep {

// The path of an existing entry that `name` names, by the rules above; the
// upper-cased form is formed here.
std::optional<std::string> lookUpFile(const std::string& name);

// The path under which an entry called `name` is to be created: its directory
// part (up to the last '/') looked up like an existing name, its last
// component kept exactly as written. Nothing when the directory part names
// no existing directory.
std::optional<std::string> lookUpNewName(const std::string& name);

}  // namespace zep
