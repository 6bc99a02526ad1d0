// SPDX-License-Identifier: MIT
// UTF-16 paths, descriptors over HANDLEs and errno values for the Windows
// files of shared/files.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include "shared/files/descriptor.h"
#include "shared/files/file_identity.h"
#include "shared/files/windows_calls.h"

namespace zep::windows {
namespace {

// Turns UTF-8 names into UTF-16 paths that may be longer than MAX_PATH, and translates between
// descriptors and handles and from system errors to errno values. entryPath() builds on the rest:
// it takes the handle under a directory's descriptor, asks the system for that directory's path,
// falls back on the path rememberDirectory() stored earlier, and appends the widened name. The
// stored paths are shared state under one mutex. A text conversion or directory lookup that fails
// gives an empty string, which callers must test for.
bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// "C:\..." or "\\server\share\..." (also with forward slashes).
bool isAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && isSeparator(path[2])) return true;
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

// Below MAX_PATH with room for a temporary name's letters beside it.
constexpr std::size_t LONGEST_PLAIN_PATH = MAX_PATH - 12;

// The identity is kept beside the path because the system may give a closed handle's value to
// another file; a lookup by the value alone could then yield the wrong directory.
struct RememberedDirectory {
  std::wstring path;
  FileIdentity identity;
};

std::mutex rememberedLock;
std::map<HANDLE, RememberedDirectory> remembered;

std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 0x100000005.
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::wstring finalPathOf(HANDLE directory) {
  // Asked with no buffer, the call returns the size including the closing null; the second call
  // returns the length without it. For \\?\C:\a that is 9, then 8, and resize() drops the spare
  // character.
  const DWORD length = ::GetFinalPathNameByHandleW(directory, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  const DWORD written =
      ::GetFinalPathNameByHandleW(directory, path.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (written == 0 || written >= length) return {};
  path.resize(written);
  return path;
}

std::wstring rememberedPathOf(HANDLE directory) {
  const std::optional<FileIdentity> identity = identityOfHandle(directory);
  const std::lock_guard<std::mutex> held(rememberedLock);
  const auto found = remembered.find(directory);
  if (!identity || found == remembered.end() || found->second.identity != *identity) return {};
  return found->second.path;
}

}  // namespace

void rememberDirectory(void* handle, const std::wstring& path) {
  const std::optional<FileIdentity> identity = identityOfHandle(static_cast<HANDLE>(handle));
  if (!identity || path.empty()) return;
  const std::lock_guard<std::mutex> held(rememberedLock);
  remembered[static_cast<HANDLE>(handle)] = RememberedDirectory{path, *identity};
}

std::wstring widened(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The size is passed explicitly, so no closing null is counted: the two bytes of "é" give a
  // length of 1. MB_ERR_INVALID_CHARS makes malformed text return 0, which becomes the empty
  // string.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrowed(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::wstring wholePath(const std::string& path) {
  const std::wstring wide = widened(path);
  if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  // A share's path keeps one of its two leading separators after "UNC".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

std::wstring systemPath(const std::string& path) {
  const std::wstring wide = widened(path);
  if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // With MAX_PATH at 260 the limit is 248: a relative path of 247 characters stays as it is, one
  // of 248 is made whole.
  if (!isAbsolute(wide) && wide.size() < LONGEST_PLAIN_PATH) return wide;
  return wholePath(path);
}

std::wstring entryPath(int directoryFd, const std::string& name) {
  if (directoryFd == WORKING_DIRECTORY) return systemPath(name);
  const std::wstring wideName = widened(name);
  if (wideName.empty()) return {};
  HANDLE directory = static_cast<HANDLE>(handleOf(directoryFd));
  if (directory == nullptr) return {};
  std::wstring path = finalPathOf(directory);
  if (path.empty()) path = rememberedPathOf(directory);
  if (path.empty()) return {};
  // A drive's root, such as \\?\C:\, already ends in a separator, and a doubled one would not be
  // collapsed behind the prefix.
  if (!isSeparator(path.back())) path += L'\\';
  return path + wideName;
}

int errnoOf(unsigned long windowsError) {
  switch (windowsError) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return EOPNOTSUPP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_OPERATION_ABORTED: return EINTR;
    // Unlisted codes become EIO, so an unknown failure is never taken for success.
    default: return EIO;
  }
}

// Must come straight after the failed call, before another system call replaces the thread's last
// error.
int lastErrno() { return errnoOf(::GetLastError()); }

void* handleOf(int fd) {
  if (fd < 0) return nullptr;
  const intptr_t handle = ::_get_osfhandle(fd);
  // -1 marks a bad descriptor and -2 a standard stream with nothing attached; neither may reach a
  // handle call.
  if (handle == -1 || handle == -2) return nullptr;
  return reinterpret_cast<void*>(handle);
}

int descriptorOf(void* handle, int flags) {
  // On success the descriptor owns the handle, and closing the descriptor closes it.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    const int error = errno;
    ::CloseHandle(static_cast<HANDLE>(handle));
    errno = error;
  }
  return fd;
}

}  // namespace zep::windows
