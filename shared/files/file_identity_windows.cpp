// SPDX-License-Identifier: MIT
// Volume serial numbers and file IDs from GetFileInformationByHandle.
#include <windows.h>

#include "shared/files/file_identity.h"
#include "shared/files/windows_calls.h"

namespace zep {
namespace {

std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  const std::uint64_t fileId = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                               information.nFileIndexLow;
  return FileIdentity{information.dwVolumeSerialNumber, fileId};
}

// The attributes alone asked for and every kind of sharing granted:
// looking never stands in the way of anyone's open, rename or removal.
std::optional<FileIdentity> identityOfPath(int directoryFd, const std::string& name, DWORD flags) {
  const std::wstring path = windows::entryPath(directoryFd, name);
  if (path.empty()) return std::nullopt;
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = identityOfHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

}  // namespace

std::optional<FileIdentity> identityOfDescriptor(int fd) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) return std::nullopt;
  return identityOfHandle(handle);
}

// A reparse point (a symbolic link, a junction) is looked at itself.
std::optional<FileIdentity> identityOfEntryAt(int directoryFd, const std::string& name) {
  return identityOfPath(directoryFd, name, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<FileIdentity> identityOfTargetAt(int directoryFd, const std::string& name) {
  return identityOfPath(directoryFd, name, 0);
}

}  // namespace zep
