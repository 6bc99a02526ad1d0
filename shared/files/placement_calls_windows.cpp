// SPDX-License-Identifier: MIT
// The placing calls on Windows: FlushFileBuffers, MoveFileExW,
// CreateHardLinkW and DeleteFileW, on the paths of the held directories'
// entries (windows_calls.h).
#include <windows.h>

#include <cerrno>

#include "shared/files/placement_calls.h"
#include "shared/files/windows_calls.h"

namespace zep {
namespace {

int recorded(BOOL succeeded, PlacementStep step, const std::string& name = {}) {
  if (!succeeded) return windows::lastErrno();
  recordPlacement(step, name);
  return 0;
}

// Both names' paths, or EILSEQ/ENOENT when one cannot be told.
int pathsOf(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
            std::wstring& fromPath, std::wstring& toPath) {
  fromPath = windows::entryPath(fromDirectory, from);
  toPath = windows::entryPath(toDirectory, to);
  return fromPath.empty() || toPath.empty() ? ENOENT : 0;
}

int moved(int fromDirectory, const std::string& from, int toDirectory, const std::string& to, DWORD flags) {
  std::wstring fromPath, toPath;
  if (const int error = pathsOf(fromDirectory, from, toDirectory, to, fromPath, toPath)) return error;
  return recorded(::MoveFileExW(fromPath.c_str(), toPath.c_str(), flags), PlacementStep::RENAME, to);
}

}  // namespace

int syncFile(int fd) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) return EBADF;
  return recorded(::FlushFileBuffers(handle), PlacementStep::FILE_SYNC);
}

int syncDirectory(int /*directoryFd*/) { return EINVAL; }

int syncFileSystem(int /*fd*/) { return EINVAL; }

// Without MOVEFILE_REPLACE_EXISTING the move fails with
// ERROR_ALREADY_EXISTS when anything has the name, and the check and the
// move are one step of the file system's.
int renameWithoutReplacing(int fromDirectory, const std::string& from, int toDirectory, const std::string& to) {
  return moved(fromDirectory, from, toDirectory, to, MOVEFILE_WRITE_THROUGH);
}

int renameOver(int directory, const std::string& from, const std::string& to) {
  return moved(directory, from, directory, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int linkName(int fromDirectory, const std::string& from, int toDirectory, const std::string& to) {
  std::wstring fromPath, toPath;
  if (const int error = pathsOf(fromDirectory, from, toDirectory, to, fromPath, toPath)) return error;
  return recorded(::CreateHardLinkW(toPath.c_str(), fromPath.c_str(), nullptr), PlacementStep::LINK, to);
}

// A read-only file is removed as POSIX's unlink removes it, whatever its
// mode: what may remove it is the directory's to say. The attribute is put
// back when the removal fails all the same.
int removeName(int directory, const std::string& name) {
  const std::wstring path = windows::entryPath(directory, name);
  if (path.empty()) return ENOENT;
  if (::DeleteFileW(path.c_str())) return recorded(TRUE, PlacementStep::REMOVE, name);
  const DWORD error = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return windows::errnoOf(error);
  }
  if (::DeleteFileW(path.c_str())) return recorded(TRUE, PlacementStep::REMOVE, name);
  const int retried = windows::lastErrno();
  (void)::SetFileAttributesW(path.c_str(), attributes);
  return retried;
}

}  // namespace zep
