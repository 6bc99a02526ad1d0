// SPDX-License-Identifier: MIT
// The work file's lock and the look at a name another run may hold, as the
// system does them: flock(2) and openat(2) on POSIX (work_file_lock_posix.cpp),
// LockFileEx and CreateFileW on Windows (work_file_lock_windows.cpp). The
// lock is advisory on both: on Windows it covers one byte far past any
// archive's end, so that it never stands in the way of the archive's own
// reads and writes.
#pragma once

#include <string>

#include "shared/files/directory.h"
#include "shared/files/new_file.h"

namespace zep {

// What became of a try to take the lock without waiting.
enum class LockTry { TAKEN, HELD, INTERRUPTED, FAILED };
// The lock of the open work file, exclusive; on FAILED, `error` says why.
LockTry tryLockWorkFile(int fd, int& error);

// The entry `name` of `directory` opened for reading only, not followed if
// it is a link, and without waiting (a FIFO swapped in cannot block the
// run): the descriptor, or -1 with the errno in `error`. HELD_OPEN in
// `error` when a run holds it open so that nobody may read it.
inline constexpr int HELD_OPEN = -1;
int openTakenName(const Directory& directory, const std::string& name, int& error);

// The descriptor the lock of the run's new work file is taken and kept
// through, until after the rename: on POSIX a second descriptor of the one
// open file; on Windows a second opening of the file that shares it for
// renaming, which the creating one does not. -1 with the errno in `error`.
int lockingDescriptorFor(const NewFile& created, int& error);

// A second descriptor on the open file, not inherited by programs started
// later; -1 with the errno in `error`.
int duplicateDescriptor(int fd, int& error);

}  // namespace zep
