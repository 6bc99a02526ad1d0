// Giving a file a new name without ever replacing an entry that already has
// that name.
#pragma once

#include <string>

namespace zep {

// Renames `from` to `to` only if `to` does not exist, atomically where the
// file system can do that. Returns 0, or the errno value of the refusal
// (EEXIST when `to` is taken).
int renameWithoutReplacing(const std::string& from, const std::string& to);

// The way for file systems without an atomic no-replace rename: a second
// link under the new name, which fails when the name is taken, then the old
// name removed. Same result convention.
int renameByLinking(const std::string& from, const std::string& to);

}  // namespace zep
