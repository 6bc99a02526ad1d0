// Finding the file a user named. Names on this file system tell capitals
// from small letters, but the programs upper-case what they are given: a name
// is tried as typed, then upper-cased, then as the one entry per path
// component whose name matches ignoring the case of letters a-z, when
// exactly one such entry exists.
#pragma once

#include <optional>
#include <string>

namespace zep {

// The path of an existing entry that `name` names, by the rules above; the
// upper-cased form is formed here.
std::optional<std::string> lookUpFile(const std::string& name);

// Letters a to z to capitals, every other byte kept.
std::string upperCased(std::string text);

}  // namespace zep
