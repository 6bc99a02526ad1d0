// SPDX-License-Identifier: MIT
// The facts of named and open files on Windows: CreateFileW on the UTF-16
// path (shared/files/windows_calls.h), GetFileInformationByHandle, the
// owner's SID against the process's user, and reads at an offset through
// ReadFile.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "shared/files/windows_calls.h"
#include "shared/interpreter/named_file.h"

namespace zep {
namespace {

// Whether the file's owner is the process's user. Where either cannot be
// told, it is not.
bool ownedByProcessUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(std::max<DWORD>(size, sizeof(TOKEN_USER)));
  const BOOL told = ::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
  ::CloseHandle(token);
  return told && owner != nullptr && ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

int factsOfHandle(HANDLE handle, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A pipe, the console or another device: no file information to ask.
    facts = FileFacts{};
    facts.names = 1;
    return 0;
  }
  if (!::GetFileInformationByHandle(handle, &information)) return windows::lastErrno();
  facts = FileFacts{};
  const DWORD attributes = information.dwFileAttributes;
  facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::OTHER
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::DIRECTORY
                                                                 : FileKind::PLAIN_FILE;
  facts.length = static_cast<std::int64_t>((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                                           information.nFileSizeLow);
  facts.identity = FileIdentity{information.dwVolumeSerialNumber,
                                (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                                    information.nFileIndexLow};
  facts.ownedByUser = ownedByProcessUser(handle);
  facts.names = information.nNumberOfLinks;
  return 0;
}

// Looks at the file at `path` through a handle that asks only for its
// attributes and its owner and shares everything: the look stands in the
// way of nobody's open, rename or removal.
int factsOfPath(const std::wstring& path, DWORD flags, FileFacts& facts) {
  if (path.empty()) return ENOENT;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows::lastErrno();
  const int error = factsOfHandle(handle, facts);
  ::CloseHandle(handle);
  return error;
}

}  // namespace

int factsOfNamed(const std::string& path, FileFacts& facts) {
  return factsOfPath(windows::systemPath(path), 0, facts);
}

int factsOfEntryAt(int directoryFd, const std::string& name, FileFacts& facts) {
  return factsOfPath(windows::entryPath(directoryFd, name), FILE_FLAG_OPEN_REPARSE_POINT, facts);
}

int factsOfOpen(int fd, FileFacts& facts) {
  const HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) return EBADF;
  return factsOfHandle(handle, facts);
}

// Shared for reading and writing as the C runtime's own open shares a
// file; a named pipe opened this way does not wait for its writer.
Result openNamedForReading(const std::string& path, File& opened) {
  const std::wstring wide = windows::systemPath(path);
  if (wide.empty()) return Result{Fault::IO, ENOENT};
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Result{Fault::IO, windows::lastErrno()};
  const int fd = windows::descriptorOf(handle, _O_RDONLY | _O_NOINHERIT);
  if (fd < 0) return Result{Fault::IO, errno};
  opened = File(fd, path);
  return {};
}

std::int64_t readNamedAt(const File& file, void* buffer, std::size_t size, std::int64_t offset, int& error) {
  const HANDLE handle = static_cast<HANDLE>(windows::handleOf(file.fd()));
  error = 0;
  if (handle == nullptr) {
    error = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle, buffer, chunk, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    error = windows::lastErrno();
    return -1;
  }
  return got;
}

}  // namespace zep
