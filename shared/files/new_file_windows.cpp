// SPDX-License-Identifier: MIT
// A NewFile's system calls on Windows: CreateFileW with CREATE_NEW (which
// fails on any existing entry, a link too), shared for reading only while
// the file is incomplete; BCryptGenRandom; the allocation size set aside
// with SetFileInformationByHandle; an unnamed file as one deleted on close.
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "shared/files/new_file.h"
#include "shared/files/new_file_calls.h"
#include "shared/files/windows_calls.h"

namespace zep {
namespace {


HANDLE createdHandle(const std::wstring& path, DWORD access, DWORD sharing, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, sharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

void fillRandom(unsigned char* bytes, std::size_t count) {
  if (::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const auto seed = (static_cast<unsigned long long>(::GetCurrentProcessId()) * 2654435761ULL) ^
                    static_cast<unsigned long long>(now.QuadPart);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(seed >> (5 * i));
}

int duplicateDirectory(const Directory& directory) {
  if (directory.fd() == WORKING_DIRECTORY) return WORKING_DIRECTORY;
  HANDLE held = static_cast<HANDLE>(windows::handleOf(directory.fd()));
  HANDLE copy = nullptr;
  if (held == nullptr || !::DuplicateHandle(::GetCurrentProcess(), held, ::GetCurrentProcess(), &copy, 0, FALSE,
                                            DUPLICATE_SAME_ACCESS)) {
    errno = held == nullptr ? EBADF : windows::lastErrno();
    return -1;
  }
  // The copy's handle is known by the place the held one was opened at.
  const std::wstring place = windows::entryPath(directory.fd(), ".");
  if (!place.empty()) windows::rememberDirectory(copy, place.substr(0, place.size() - 1));
  return windows::descriptorOf(copy, _O_RDONLY);
}

int createExclusive(int directoryFd, const std::string& name) {
  const std::wstring path = windows::entryPath(directoryFd, name);
  if (path.empty()) {
    errno = EILSEQ;
    return -1;
  }
  HANDLE handle = createdHandle(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = windows::lastErrno();
    return -1;
  }
  return windows::descriptorOf(handle, _O_RDWR);
}

int regularFileIdentity(int fd, FileIdentity& identity) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) return EBADF;
  if (::GetFileType(handle) != FILE_TYPE_DISK) return EINVAL;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return windows::lastErrno();
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EINVAL;
  const std::optional<FileIdentity> known = identityOfDescriptor(fd);
  if (!known) return EIO;
  identity = *known;
  return 0;
}

int reserveRoom(int fd, std::int64_t bytes) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) return EBADF;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = bytes;
  if (!::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    return windows::lastErrno();
  }
  return 0;
}

// syncDirectoryAt never asks for this on Windows (it syncs nothing itself).
int syncFileSystemOf(int /*directoryFd*/, const std::string& /*target*/) { return 0; }

int createUnnamedFile(const std::string& directory) {
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    const std::string name = temporaryNameFor("zep-copy", uniqueLetters());
    const std::wstring path = windows::systemPath(directory.empty() || directory.back() == '/' ||
                                                          directory.back() == '\\'
                                                      ? directory + name
                                                      : directory + "\\" + name);
    if (path.empty()) {
      errno = EILSEQ;
      return -1;
    }
    // Shared with nobody, and gone when it is closed: no other process can
    // open it by its name meanwhile.
    HANDLE handle = createdHandle(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (handle != INVALID_HANDLE_VALUE) return windows::descriptorOf(handle, _O_RDWR);
    const int error = windows::lastErrno();
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace zep
