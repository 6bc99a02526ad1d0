// SPDX-License-Identifier: MIT
// What the Windows files of shared/files (the *_windows.cpp files) share:
// UTF-8 names as the wide calls take them, a directory's entries by path,
// the C runtime's descriptors over HANDLEs, and the system's errors as
// errno values. Used on Windows only.
#pragma once

#include <string>
#include <string_view>

namespace zep::windows {

// UTF-8 to UTF-16 and back; empty when the text is not valid UTF-8 (or
// UTF-16), so that no byte is ever replaced by another and a name never
// leads to some other file.
std::wstring widened(std::string_view utf8);
std::string narrowed(std::wstring_view utf16);

// The path as the wide calls take it: an absolute one, or a relative one
// too long for the calls without it, made whole (GetFullPathNameW) and
// given the \\?\ prefix, so that it may be longer than MAX_PATH; a short
// relative one widened as it is. Empty when it is no UTF-8.
std::wstring systemPath(const std::string& path);

// The path made whole and given the \\?\ prefix, whatever its length.
std::wstring wholePath(const std::string& path);

// Remembers where the directory open at `handle` was opened (its whole
// path), for entryPath where the system cannot tell it from the handle
// (wine's GetFinalPathNameByHandleW past MAX_PATH). The place is taken only
// while the handle is still of the directory that was opened there.
void rememberDirectory(void* handle, const std::wstring& path);

// The path of the entry `name` of the directory open at `directoryFd`
// (WORKING_DIRECTORY: the working directory). The directory is held open
// without sharing it for deletion (Directory::openFor), so the path it is
// found at stays its own. Empty when it cannot be told.
std::wstring entryPath(int directoryFd, const std::string& name);

// The errno value that says what the system's error code says.
int errnoOf(unsigned long windowsError);
// errnoOf(GetLastError()).
int lastErrno();

// The HANDLE under a C runtime descriptor; nullptr (INVALID_HANDLE_VALUE
// as a pointer is not) when there is none.
void* handleOf(int fd);
// A C runtime descriptor for `handle`, in binary mode with `flags`
// (_O_RDONLY, _O_RDWR, ...); the handle is closed when none can be had.
// Returns the descriptor, or -1 with errno set.
int descriptorOf(void* handle, int flags);

}  // namespace zep::windows
