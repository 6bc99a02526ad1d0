// SPDX-License-Identifier: MIT
// Holding the directory of an output on Windows: a HANDLE opened without
// FILE_SHARE_DELETE, so that nobody renames or removes it (and so sends the
// run's later steps elsewhere) while the run holds it.
#include <windows.h>
#include <fcntl.h>

#include <cerrno>

#include "shared/files/directory.h"
#include "shared/files/windows_calls.h"

namespace zep {

const char* const PATH_SEPARATORS = "/\\";

int Directory::openFor(const std::string& path, std::string& base) {
  const PathPlace place = placeOf(path);
  base = place.base;
  if (base.empty()) return EISDIR;
  const std::wstring directory = windows::wholePath(place.directory.empty() ? "." : place.directory);
  if (directory.empty()) return EILSEQ;
  HANDLE handle = ::CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows::lastErrno();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return ENOTDIR;
  }
  windows::rememberDirectory(handle, directory);
  const int fd = windows::descriptorOf(handle, _O_RDONLY);
  if (fd < 0) return errno;
  fd_.reset(fd);
  return 0;
}

// NTFS journals its directories' entries: a completed rename is on the
// disk once the file system's log is, with nothing a program can ask for.
int syncDirectoryAt(int /*directoryFd*/) { return 0; }

}  // namespace zep
