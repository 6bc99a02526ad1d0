// SPDX-License-Identifier: MIT
// Moving and removing one particular file by name in a directory others may
// write to: nothing is moved that is not that file, nothing is removed that
// is not that file, and an entry is replaced only where the caller says
// which file it must be.
#pragma once

#include <optional>
#include <string>

#include "shared/files/file_identity.h"
#include "shared/files/file_step.h"

namespace zep {

// Renames `from` to `to` (each relative to its directory descriptor, or to
// AT_FDCWD) only if `to` does not exist and `from` still names the file
// `expected`, atomically where the file system can do that. Done, refused
// as NOT_THE_EXPECTED_FILE, or failed with the system's errno (EEXIST when
// `to` is taken).
FileStep moveWithoutReplacing(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
                         const FileIdentity& expected);

// The way for file systems without an atomic no-replace rename: a second
// link under the new name, which fails when the name is taken, then the old
// name removed. Same conditions and results.
FileStep moveByLinking(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
                  const FileIdentity& expected);

// Renames `from` over `to` in one directory, when `from` still names
// `expected` and, given `replacing`, `to` still names that file (or, when
// `replacing` is empty, whatever is there). Done, refused as
// NOT_THE_EXPECTED_FILE or TARGET_CHANGED, or failed with an errno.
FileStep moveReplacing(int directory, const std::string& from, const std::string& to, const FileIdentity& expected,
                  const std::optional<FileIdentity>& replacing);

// Removes `name` when it still names `expected`. Done, refused as
// NOT_THE_EXPECTED_FILE (also when the name has gone), or failed with an
// errno.
FileStep removeIfStill(int directory, const std::string& name, const FileIdentity& expected);

}  // namespace zep
