// Giving one particular file a new name, without ever replacing an entry that
// already has that name and without moving anything that is not that file.
#pragma once

#include <string>

#include "shared/files/file_identity.h"

namespace zep {

// The result when `from` no longer names the expected file; every other
// refusal is an errno value (all of them positive).
inline constexpr int NOT_THE_EXPECTED_FILE = -1;

// Renames `from` to `to` only if `to` does not exist and `from` still names
// the file `expected`, atomically where the file system can do that.
// Returns 0, NOT_THE_EXPECTED_FILE, or the errno value of the refusal (EEXIST
// when `to` is taken).
int renameWithoutReplacing(const std::string& from, const std::string& to, const FileIdentity& expected);

// The way for file systems without an atomic no-replace rename: a second
// link under the new name, which fails when the name is taken, then the old
// name removed. Same conditions and results.
int renameByLinking(const std::string& from, const std::string& to, const FileIdentity& expected);

}  // namespace zep
