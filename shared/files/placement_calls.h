// SPDX-License-Identifier: MIT
// The system calls that put a finished file in place and take its input
// away: syncs, renames, links and removals, each made here alone. They are
// the seam where a test sees the order the programs make them in (the file
// synced, then renamed, then its directory synced, and only then the input
// removed), which no look at the files afterwards can tell.
#pragma once

#include <string>

namespace zep {

enum class PlacementStep {
  FILE_SYNC,         // fsync of the new file
  RENAME,            // renameat2 without replacing, or renameat over `name`
  LINK,              // a second name, `name`, for a file system without renameat2
  REMOVE,            // unlinkat of `name`
  DIRECTORY_SYNC,    // fsync of the directory
  FILE_SYSTEM_SYNC,  // syncfs, for a directory that cannot be synced itself
};

struct PlacementCall {
  PlacementStep step;
  std::string name;  // the entry made or removed; "" for the syncs
  friend bool operator==(const PlacementCall&, const PlacementCall&) = default;
};

// Told of every call below that succeeded, in order, from any thread; none
// by default. For the tests.
using PlacementRecorder = void (*)(const PlacementCall& call);
void setPlacementRecorder(PlacementRecorder recorder);
// Tells the recorder of one call that succeeded: for the platform files
// that make the calls below (placement_calls_posix.cpp, _windows.cpp).
void recordPlacement(PlacementStep step, const std::string& name = {});

// Each returns 0 or the errno of its call (EINTR taken care of for the
// syncs). On Windows: FlushFileBuffers for a file's sync, MoveFileExW for
// the renames (without MOVEFILE_REPLACE_EXISTING unless over `to`),
// CreateHardLinkW and DeleteFileW; a directory or a file system is synced
// by NTFS's own journal (EINVAL, as for a Linux file system that syncs no
// directories).
int syncFile(int fd);
int syncDirectory(int directoryFd);
int syncFileSystem(int fd);
// renameat2(RENAME_NOREPLACE); ENOSYS where the kernel lacks the call.
int renameWithoutReplacing(int fromDirectory, const std::string& from, int toDirectory, const std::string& to);
int renameOver(int directory, const std::string& from, const std::string& to);
int linkName(int fromDirectory, const std::string& from, int toDirectory, const std::string& to);
int removeName(int directory, const std::string& name);

}  // namespace zep
