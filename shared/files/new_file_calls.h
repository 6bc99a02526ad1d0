// SPDX-License-Identifier: MIT
// The system's part of a NewFile (new_file_posix.cpp, new_file_windows.cpp):
// the exclusive creation and what the common steps in new_file.cpp cannot
// say without the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/files/directory.h"
#include "shared/files/file_identity.h"

namespace zep {

// The longest name of one directory entry, on both systems' file systems.
inline constexpr std::size_t LONGEST_NAME = 255;
// The letters that make a temporary name unique, and how many names are
// tried before a creation gives up.
inline constexpr std::size_t UNIQUE_LETTERS = 6;
inline constexpr int CREATE_ATTEMPTS = 100;

// `count` bytes from the system's random source (or, without one, from the
// clock and the process's number: a taken name only makes the exclusive
// creation try again).
void fillRandom(unsigned char* bytes, std::size_t count);
// Six letters or digits of those bytes.
std::string uniqueLetters();

// A descriptor of the held directory of the file's own, so that the file
// keeps its directory whatever happens to `directory`; WORKING_DIRECTORY
// stays so. -1 with errno set when none can be had.
int duplicateDirectory(const Directory& directory);

// The one exclusive creation: never an existing entry, never through a
// link, for its owner alone while it is incomplete (POSIX: mode 0600;
// Windows: CREATE_NEW, shared for reading only, so that nobody writes into,
// renames or removes it meanwhile). The descriptor, or -1 with errno set.
int createExclusive(int directoryFd, const std::string& name);

// 0 and the identity when the open file is a regular one; else an errno.
int regularFileIdentity(int fd, FileIdentity& identity);

// Room on the disk for `bytes` bytes, the file's length left alone. 0 or
// the errno of a refusal.
int reserveRoom(int fd, std::int64_t bytes);

// After a rename into a directory that could not be synced by itself
// (EBADF, EACCES): its file system synced through the placed file `target`.
int syncFileSystemOf(int directoryFd, const std::string& target);

}  // namespace zep
